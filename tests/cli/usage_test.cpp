// The tool's contract with shells and scripts: exit statuses, help, version, bad input refused
// before anything is sent to a reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "run_tool.h"

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One command line and the reason it must be refused for. The args are the words after the program
// name, so an empty list is a case of its own: the tool started bare has to ask for a subcommand.
struct BadUsage {
  std::vector<std::string> args;
  const char* message;  // part of what standard error must say
};

// Every case would reach the reader if it got past the parser: a wrong route is set up so
// that a connection attempt would show up as exit status 1, never 2.
class BadUsageTest : public ::testing::TestWithParam<BadUsage> {};

// The status alone would not prove much, since another mistake in the same command line gives 2 as
// well. The message fragment ties each case to the word or option that is meant to be at fault.
TEST_P(BadUsageTest, ExitsWithTwoAndSaysWhy) {
  const ToolRun run = RunTool(GetParam().args, {{"MIREQ_COM7", "/nonexistent/tty"}});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr(GetParam().message));
  // Standard output must stay empty on refusal, so a script that captures it cannot take an error
  // text for a result.
  EXPECT_THAT(run.out, IsEmpty());
}

// The two long APDUs sit one byte over their limits. "00A40400" is 4 bytes: with 246 more it makes
// 250 against the limit of 249, and with 249 more it makes 253 against 252. The larger limit is
// the one reported for selector 26 with the contact slot, so the check has to know those options
// before it can judge the length. When a limit changes, change the repeat count and the message
// together.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadUsageTest,
    ::testing::Values(BadUsage{{}, "subcommand"}, BadUsage{{"nosuch"}, "nosuch"},
                      BadUsage{{"--port", "0", "demo"}, "--port"},
                      BadUsage{{"--port", "x7", "demo"}, "--port"},
                      BadUsage{{"--baud", "1234", "demo"}, "--baud"},
                      BadUsage{{"--selector", "3", "demo"}, "--selector"},
                      BadUsage{{"--ext", "z", "demo"}, "extension port"},
                      BadUsage{{"--timeout", "0", "demo"}, "--timeout"},
                      BadUsage{{"--timeout", "9999", "demo"}, "--timeout"},
                      BadUsage{{"--sim", "--port", "2001", "demo"}, "--sim"},
                      BadUsage{{"ports", "extra"}, "extra"},
                      BadUsage{{"--port", "abc", "demo"}, "port must be a number"},
                      BadUsage{{"--sim=nosuchcard", "id", "info"}, "nosuchcard"},
                      BadUsage{{"--port", "7", "m1", "value", "init"}, "needs an AMOUNT"},
                      BadUsage{{"--port", "7", "m1", "value", "increase"}, "needs an AMOUNT"},
                      BadUsage{{"--port", "7", "m1", "value", "read", "5"}, "takes no AMOUNT"},
                      BadUsage{{"--port", "7", "apdu", "00A40400" + std::string(246 * 2, '0')},
                               "at most 249 bytes"},
                      BadUsage{{"--port", "7", "--selector", "26", "apdu", "--slot", "contact",
                                "00A40400" + std::string(249 * 2, '0')},
                               "at most 252 bytes"}));

// The list is kept by hand, so a new subcommand needs its row here. Groups such as "m1" stand
// beside their members because a group has a help page of its own, and the empty row asks the tool
// itself. Words a command otherwise requires are left out on purpose: "m1 value --help" must
// succeed although no operation and no amount are given.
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
                                             {"m1", "value"},
                                             {"beep"},
                                             {"id", "read"},
                                             {"id", "info"},
                                             {"pboc"},
                                             {"pboc", "info"},
                                             {"pboc", "arqc"},
                                             {"pboc", "script"},
                                             {"pboc", "log"},
                                             {"pboc", "loadlog"},
                                             {"mag"},
                                             {"mag", "read"},
                                             {"mag", "write"},
                                             {"mag", "cycle"},
                                             {"ssc"},
                                             {"ssc", "ef05"},
                                             {"ssc", "ef06"},
                                             {"health"}}) {
    // The rows are const, so the words are copied before --help is added. It goes last so that it
    // applies to the innermost command named and not to the tool as a whole.
    std::vector<std::string> args = command;
    args.push_back("--help");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Help that was asked for is a result: it belongs on standard output with status 0, unlike the
    // refusals above, which use standard error and 2.
    EXPECT_THAT(run.out, HasSubstr("Usage")) << "for " << ::testing::PrintToString(command);
  }
}

// Two versions appear side by side, the tool's own number and the module's version with its build.
// The second is also what the version command and its JSON form must report, so a release that
// changes it touches several expectations here.
TEST(CliHelp, VersionNamesToolAndModule) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("mireq 1.0.1"));
  EXPECT_THAT(run.out, HasSubstr("V1.0.1 Build 171227"));
}

// The same facts in both output forms. The text form joins code, message and an English gloss in
// one line, "0|执行成功 (success)". The JSON form keeps the code as a number and the message without
// the gloss, so a script has nothing to cut apart.
TEST(CliVersion, TextAndJson) {
  const ToolRun text = RunTool({"version"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("V1.0.1 Build 171227"));
  EXPECT_THAT(text.out, HasSubstr("0|执行成功 (success)"));

  const ToolRun json = RunTool({"--json", "version"});
  // This must be an ASSERT: after a failed run the output need not be JSON, and parse would then
  // throw and hide the status and the error text.
  ASSERT_EQ(json.status, 0) << json.err;
  // The parser throws on text before or after the value too, so this also proves that nothing but
  // the JSON document went to standard output.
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
  // Every card kind, with what the calls returned.
  for (const char* shown :
       {"张三", "SMITH,JOHN", "DF31052000000001", "e-cash balance  000000020000",
        "track 1  B622202******5678", "value  70", "440123**********EF10",
        "H11010*********1234"}) {
    EXPECT_THAT(run.out, HasSubstr(shown));
  }
  for (const char* card : {"resident_id", "foreign_id", "library"}) {
    for (const char* face : {"head.jpg", "front.jpg", "back.jpg"}) {
      const auto file = std::filesystem::path(folder) / "out" / card / face;
      EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
  }
  std::filesystem::remove_all(std::filesystem::path(folder) / "out");
  // Not on a terminal: no spinner frames or carriage returns anywhere.
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  EXPECT_THAT(run.out, Not(HasSubstr("\r")));

  const ToolRun json = RunTool({"--json", "demo"}, {}, folder);
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["failures"], 0);
  ASSERT_FALSE(parsed["steps"].empty());
  for (const auto& step : parsed["steps"]) EXPECT_EQ(step["code"], 0) << step.dump();
  std::set<std::string> sections;
  for (const auto& step : parsed["steps"]) sections.insert(step["section"].get<std::string>());
  EXPECT_EQ(sections.size(), 9u) << parsed["steps"].dump();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "out/foreign_id/head.jpg"));
  std::filesystem::remove_all(folder);
}

TEST(CliSim, ConnectFailureIsResultFailure) {
  // A simulator program that does not exist: the command fails as a run, not as usage.
  const ToolRun demo = RunTool({"demo"}, {{"MIREQ_SIM", "/nonexistent/mireq-sim"}});
  // Status 1 means the command line was fine and the work failed, while 2 is kept for wrong usage.
  // Scripts can tell the two apart by this number.
  EXPECT_EQ(demo.status, 1);
  // Both streams are joined, so the test does not fix which of them carries the message.
  EXPECT_THAT(demo.err + demo.out, HasSubstr("simulator"));
}

}  // namespace
}  // namespace mireq::cli::testing
