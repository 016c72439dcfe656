// The folder of the program holding the module's code, where the outside libraries are looked
// for: still right when the program was started by a relative name ("./prog", as from its own
// folder) and has since moved to another folder, as mireq-bridge does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dynamic_library.h"

namespace mireq::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kExpectVariable[] = "MIREQ_TEST_EXPECT_MODULE_FOLDER";

TEST(OwnModuleFolder, NamesTheProgramsFolderAfterARelativeStartAndAFolderChange) {
  if (const char* expected = std::getenv(kExpectVariable)) {
    // The copy started below: it answers by its exit status.
    fs::current_path("/");
    std::_Exit(OwnModuleFolder() == expected ? 0 : 3);
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string folder = self.parent_path().string() + "/";
  EXPECT_EQ(OwnModuleFolder(), folder);

  const std::string command = "cd '" + self.parent_path().string() + "' && " + kExpectVariable +
                              "='" + folder + "' ./" + self.filename().string() +
                              " --gtest_filter=OwnModuleFolder.* >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "a program started as ./" << self.filename().string() << " lost its own folder";
}

}  // namespace
}  // namespace mireq::platform
