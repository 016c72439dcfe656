// ID card reads leave work files ("tmp.wlt", "tmp.bmp") in the current folder. The tool makes
// them in a private folder instead, so a read neither clobbers nor litters the user's folder
// and two runs side by side do not share them.
#pragma once

#include <filesystem>
#include <string>

namespace mireq::cli {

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

}  // namespace mireq::cli
