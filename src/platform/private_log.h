// Log files that may hold card data: they belong to the user who runs the program and to no
// one else.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mireq::platform {

// True when path names a file independently of the current folder ("/var/log/x" on POSIX;
// "C:\x", "C:/x" or "\\server\share\x" on Windows).
bool IsAbsolutePath(std::string_view path);

// Opens path for appending. A new file is made readable and writable by the user alone. POSIX:
// a symbolic link is never followed (whoever planted it would choose where the data goes), an
// existing file is taken only when it is a regular file the user owns, and one others may read
// is made private first. Windows: a reparse point (link, junction) is refused. On refusal
// returns nullptr and sets problem to a short reason ("is a symbolic link").
std::FILE* OpenPrivateLog(const std::string& path, std::string& problem);

}  // namespace mireq::platform
