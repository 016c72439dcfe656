// What the shared file code (files.cpp) asks of each platform's own files_*.cpp.
#pragma once

#include <string>

namespace mireq::platform::detail {

// True when the path names something ReadWholeFile may read: on POSIX a regular file, on
// Windows anything that is not a folder.
bool IsFileToRead(const std::string& path);

}  // namespace mireq::platform::detail
