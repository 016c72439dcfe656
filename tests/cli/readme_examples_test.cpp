// The README's tool examples run as written: every `mireq` line of its command-line tool block
// that needs no real reader (--sim, demo, ports, version) exits with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace mireq::cli::testing {
namespace {

std::vector<std::string> SimulatorExamples() {
  std::ifstream in(std::string(MIREQ_SOURCE_DIR) + "/README.md");
  std::vector<std::string> examples;
  std::string line;
  bool in_section = false, in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Command-line tool";
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      continue;
    }
    if (!in_block || line.rfind("mireq ", 0) != 0) continue;
    const std::string command = line.substr(0, line.find('#'));
    if (command.find("--port") != std::string::npos) continue;  // a real reader
    examples.push_back(command);
  }
  return examples;
}

TEST(ReadmeExamples, ToolExamplesWithoutAReaderSucceed) {
  const auto examples = SimulatorExamples();
  ASSERT_GE(examples.size(), 8u) << "the README's tool block was not found";
  const std::string folder = ::testing::TempDir() + "readme-examples";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const std::string& example : examples) {
    std::istringstream words(example);
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    args.erase(args.begin());  // "mireq"
    const ToolRun run = RunTool(args, {}, folder);
    EXPECT_EQ(run.status, 0) << example << "\n" << run.out << run.err;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mireq::cli::testing
