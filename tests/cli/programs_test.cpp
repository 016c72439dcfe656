// The contract every program of the package keeps with shells and scripts: --help and
// --version answer with status 0, a bad option is a usage error (status 2).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;

class ProgramContractTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramContractTest, HelpVersionAndBadOption) {
  const std::string program = BuiltProgram(GetParam());
  const std::string name = program.substr(program.rfind('/') + 1);
  if (!std::filesystem::exists(program)) GTEST_SKIP() << name << " is not part of this build";

  const ToolRun help = RunProgram(program, {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("sage")) << name;  // "Usage" or "usage"

  const ToolRun version = RunProgram(program, {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_THAT(version.out, HasSubstr(name + " 1.0.1"));

  const ToolRun bad = RunProgram(program, {"--no-such-option"});
  EXPECT_EQ(bad.status, 2) << name << ": " << bad.err;
  EXPECT_FALSE(bad.err.empty()) << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramContractTest,
                         ::testing::Values("tools/mireq", "sim/mireq-sim", "tools/mireq-photo",
                                           "tools/mireq-demo", "bridge/mireq-bridge"));

// The C API example reads ID cards: the holder's photo passes through work files, which must
// stay in a folder of its own and go with it. Only the images it was asked for stay.
TEST(DemoProgram, LeavesNoWorkFilesBehind) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "mireq-demo-program";
  const fs::path temp = folder / "tmp";
  fs::remove_all(folder);
  fs::create_directories(temp);
  const ToolRun run = RunProgram(BuiltProgram("tools/mireq-demo"), {}, {{"TMPDIR", temp.string()}},
                                 folder.string());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* name : {"tmp.wlt", "tmp.bmp"}) EXPECT_FALSE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::exists(folder / "out" / "resident_id" / "head.jpg"));
  EXPECT_TRUE(fs::exists(folder / "out" / "library" / "zp.jpg"));
  EXPECT_TRUE(fs::is_empty(temp));
  fs::remove_all(folder);
}

// Stopped by a signal while it runs, the demo takes its work folder and what a read left there
// along.
TEST(DemoProgram, StoppedItLeavesNoWorkFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "mireq-demo-stopped";
  const fs::path temp = folder / "tmp";
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop);
    fs::remove_all(folder);
    fs::create_directories(temp);
    pid_t pid = -1;
    ASSERT_EQ(StartQuietly({BuiltProgram("tools/mireq-demo")}, {{"TMPDIR", temp.string()}}, pid),
              0);
    // Its work folder appears first thing; what a read leaves goes in before the stop.
    fs::path work;
    for (int polls = 0; polls < 1000 && work.empty(); ++polls) {
      for (const auto& entry : fs::directory_iterator(temp)) work = entry.path();
      if (work.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(work.empty()) << "the demo made no work folder";
    std::ofstream(work / "tmp.wlt") << "photo";
    kill(pid, stop);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(fs::is_empty(temp)) << work;
  }
  fs::remove_all(folder);
}

TEST(SimulatorOptions, IdCardByBareNameAndRefusedUnknownName) {
  // A bare fixture name is taken from the simulator's own cards, as the tool's --sim=NAME is.
  const ToolRun unknown = RunProgram(BuiltProgram("sim/mireq-sim"), {"--id-card", "nosuchcard"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("nosuchcard"));
}

}  // namespace
}  // namespace mireq::cli::testing
