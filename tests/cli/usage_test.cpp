// The tool's contract with shells and scripts: exit statuses, help, version, bad input refused
// before anything is sent to a reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct BadUsage {
  std::vector<std::string> args;
  const char* message;  // part of what standard error must say
};

// Every case would reach the reader if it got past the parser: a wrong route is set up so
// that a connection attempt would show up as exit status 1, never 2.
class BadUsageTest : public ::testing::TestWithParam<BadUsage> {};

TEST_P(BadUsageTest, ExitsWithTwoAndSaysWhy) {
  const ToolRun run = RunTool(GetParam().args, {{"MIREQ_COM7", "/nonexistent/tty"}});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr(GetParam().message));
  EXPECT_THAT(run.out, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cli, BadUsageTest,
                         ::testing::Values(BadUsage{{}, "subcommand"},
                                           BadUsage{{"nosuch"}, "nosuch"},
                                           BadUsage{{"--port", "0", "demo"}, "--port"},
                                           BadUsage{{"--port", "x7", "demo"}, "--port"},
                                           BadUsage{{"--baud", "1234", "demo"}, "--baud"},
                                           BadUsage{{"--selector", "3", "demo"}, "--selector"},
                                           BadUsage{{"--ext", "z", "demo"}, "extension port"},
                                           BadUsage{{"--timeout", "0", "demo"}, "--timeout"},
                                           BadUsage{{"--timeout", "9999", "demo"}, "--timeout"},
                                           BadUsage{{"--sim", "--port", "2001", "demo"}, "--sim"},
                                           BadUsage{{"ports", "extra"}, "extra"}));

TEST(CliHelp, EveryCommandHasHelp) {
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{},
                                             {"ports"},
                                             {"version"},
                                             {"demo"},
                                             {"id"},
                                             {"id", "sam"},
                                             {"id", "serial"},
                                             {"ic"},
                                             {"ic", "on"},
                                             {"ic", "off"},
                                             {"ic", "status"},
                                             {"apdu"},
                                             {"etc"},
                                             {"m1"},
                                             {"m1", "request"},
                                             {"m1", "auth"},
                                             {"m1", "read"},
                                             {"m1", "write"},
                                             {"m1", "value"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Usage")) << "for " << ::testing::PrintToString(command);
  }
}

TEST(CliHelp, VersionNamesToolAndModule) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("mireq 1.0.1"));
  EXPECT_THAT(run.out, HasSubstr("V1.0.1 Build 171227"));
}

TEST(CliVersion, TextAndJson) {
  const ToolRun text = RunTool({"version"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("V1.0.1 Build 171227"));
  EXPECT_THAT(text.out, HasSubstr("0|执行成功 (success)"));

  const ToolRun json = RunTool({"--json", "version"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["module"], "V1.0.1 Build 171227");
  EXPECT_EQ(parsed["result"]["code"], 0);
  EXPECT_EQ(parsed["result"]["message"], "执行成功");
}

}  // namespace
}  // namespace mireq::cli::testing

namespace mireq::cli::testing {
namespace {

TEST(CliDemo, RunsEveryStepAgainstTheSimulator) {
  const std::string folder = ::testing::TempDir() + "mireq-demo-run";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const ToolRun run = RunTool({"demo"}, {}, folder);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Every step succeeded."));
  // Not on a terminal: no spinner frames or carriage returns anywhere.
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  EXPECT_THAT(run.out, Not(HasSubstr("\r")));

  const ToolRun json = RunTool({"--json", "demo"}, {}, folder);
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["failures"], 0);
  ASSERT_FALSE(parsed["steps"].empty());
  for (const auto& step : parsed["steps"]) EXPECT_EQ(step["code"], 0) << step.dump();
  std::filesystem::remove_all(folder);
}

TEST(CliSim, ConnectFailureIsResultFailure) {
  // A simulator program that does not exist: the command fails as a run, not as usage.
  const ToolRun demo = RunTool({"demo"}, {{"MIREQ_SIM", "/nonexistent/mireq-sim"}});
  EXPECT_EQ(demo.status, 1);
  EXPECT_THAT(demo.err + demo.out, HasSubstr("simulator"));
}

}  // namespace
}  // namespace mireq::cli::testing
