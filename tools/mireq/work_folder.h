// ID card reads leave work files ("tmp.wlt", "tmp.bmp") in the current folder. The tool makes
// them in a private folder instead, so a read neither clobbers nor litters the user's folder
// and two runs side by side do not share them. The folder holds the holder's photo while a read
// runs, so it goes when the read ends and also when the tool is stopped by a signal.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace mireq::cli {

// The files a read leaves in its work folder.
inline constexpr std::array<const char*, 2> kWorkFileNames = {"tmp.wlt", "tmp.bmp"};

class WorkFolder {
 public:
  // Makes a fresh folder under the temporary folder and changes into it; ok() says whether it
  // worked (when not, the read runs where the tool was started).
  WorkFolder();
  // Changes back and removes the folder with what the read left in it.
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Removes the work files and the folder of the read under way, if any. Uses only calls a
// signal handler may make; the tool ends right after it.
void RemoveWorkFolderFromSignal();

}  // namespace mireq::cli
