// The shared library's own translation unit. The exports come from the host layer archive;
// platform entry code of the module (DllMain on Windows) belongs here.
