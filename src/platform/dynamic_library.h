// Run-time loading of outside libraries: load by path or bare name, look up an entry, and
// find the folder of the binary this code lives in (where outside libraries are put beside
// the module).
#pragma once

#include <string>
#include <string_view>

namespace mireq::platform {

// A loaded library, or nullptr for none.
using LibraryHandle = void*;

// Loads a library. A path with a folder is used as it stands; a bare file name is looked up
// by the system's own library search (never the current folder on POSIX). nullptr on failure.
LibraryHandle LoadLibraryFile(const std::string& path);

// The address of an exported entry, or nullptr when the library has none of that name.
void* FindLibraryEntry(LibraryHandle library, const char* name);

// Why the calling thread's last failed LoadLibraryFile or FindLibraryEntry failed, in the
// system's words ("libWltRS.so: cannot open shared object file: No such file or directory").
std::string LibraryError();

// Unloads a library loaded by LoadLibraryFile; nullptr is ignored.
void UnloadLibrary(LibraryHandle library);

// The folder of the shared library or program that holds this code, ending with the path
// separator, or an empty text when it cannot be found.
std::string OwnModuleFolder();

// The platform's file name of a library: "WltRS" gives "libWltRS.so" or "WltRS.dll".
std::string LibraryFileName(std::string_view base_name);

}  // namespace mireq::platform
