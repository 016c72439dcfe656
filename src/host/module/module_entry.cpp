// The shared library's own translation unit: a library target needs one source, while the
// exports come from the host layer archive, linked whole. Platform entry code of the module
// (DllMain on Windows) would belong here.
