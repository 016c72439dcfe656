// Files and folders, with paths in the system's narrow form. Paths are used as paths only:
// nothing here hands a path to a shell or expands it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes bytes to a file, replacing it. Returns the number of bytes written, or -1 when the
// file cannot be opened.
long WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace mireq::platform
