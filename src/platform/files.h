// Files and folders, with paths in the system's narrow form. Paths are used as paths only:
// nothing here hands a path to a shell or expands it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace mireq::platform {

// The path separator of the platform's own paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True when a file or folder of that name exists.
bool PathExists(const std::string& path);

// True when the path names an existing folder.
bool IsFolder(const std::string& path);

// Creates the folder with every missing level. True when the folder exists afterwards.
bool CreateFolders(const std::string& path);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool RemoveFile(const std::string& path);

// True when the file can be opened for reading.
bool CanOpenForReading(const std::string& path);

enum class ReadStatus {
  kOk,
  kCannotOpen,  // missing, unreadable, or not a regular file
  kShortRead,   // fewer bytes than its size could be read, or it is larger than the limit
};

// Reads a whole file into data (its size from the end position), refusing files larger than
// max_size bytes.
ReadStatus ReadWholeFile(const std::string& path, std::size_t max_size,
                         std::vector<std::uint8_t>& data);

// Reading whole files through an interface, for code whose tests must see a read fail in ways
// a real file system will not readily produce (a file cut short just after it was written).
class FileReader {
 public:
  virtual ~FileReader() = default;
  // As ReadWholeFile.
  virtual ReadStatus ReadWhole(const std::string& path, std::size_t max_size,
                               std::vector<std::uint8_t>& data) = 0;
};

// The reader over ReadWholeFile.
FileReader& SystemFileReader();

// What is at a path a file is about to be written to.
enum class WriteTarget {
  kNothing,  // a new file is made
  kOwnFile,  // a regular file of the user's, not a link: replaced by a new file
  kRefused,  // a symbolic link (dangling or not), a folder, a FIFO, a device, a socket, a file
             // of another user (on Windows a reparse point, a folder or a device)
};

WriteTarget ExamineWriteTarget(const std::string& path);

// Makes a new file at path that the user alone may read and write (0600 on POSIX; on Windows
// the folder's inherited permissions) and opens it for writing: an own file there is replaced,
// anything else refused (ExamineWriteTarget), and no link is followed, also one planted after
// the check. Returns nullptr when refused or when the file cannot be made. Every file the
// module and its tools write goes through here: pictures, the head photo, the work files.
std::FILE* CreatePrivateFile(const std::string& path);

// Takes every permission of others from the user's own regular file at path, never through a
// link: for a file another program made, as the photo decoder makes its bitmap. On Windows the
// folder's inherited permissions stand and nothing is done.
void MakeOwnFilePrivate(const std::string& path);

// Writes bytes to a new private file (CreatePrivateFile), replacing an own file. Returns the
// number of bytes written, or -1 when the file is refused or cannot be made.
long WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace mireq::platform
