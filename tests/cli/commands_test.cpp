// Each reader command once against the simulator (started by the tool with --sim), as text
// and as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct SimCommand {
  std::vector<std::string> args;
  const char* text;        // part of the text output
  const char* json_key;    // a field of the JSON output
  const char* json_value;  // its value, or empty to check only that it is there
};

class SimCommandTest : public ::testing::TestWithParam<SimCommand> {};

TEST_P(SimCommandTest, TextAndJson) {
  const SimCommand& c = GetParam();
  std::vector<std::string> args = {"--sim"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun text = RunTool(args);
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_THAT(text.out, HasSubstr(c.text));
  EXPECT_THAT(text.out, HasSubstr("0|执行成功 (success)"));

  args.insert(args.begin(), "--json");
  const ToolRun json = RunTool(args);
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["result"]["code"], 0);
  ASSERT_TRUE(parsed.contains(c.json_key)) << json.out;
  if (*c.json_value != 0) {
    EXPECT_EQ(parsed[c.json_key], c.json_value) << json.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SimCommandTest,
    ::testing::Values(
        SimCommand{{"id", "sam"}, "sam", "sam", ""},
        SimCommand{{"id", "serial"}, "serial", "serial", ""},
        SimCommand{{"ic", "on", "--slot", "contact"}, "atr", "atr", ""},
        SimCommand{{"ic", "status"}, "status", "status", ""},
        SimCommand{{"ic", "off"}, "result", "result", ""},
        SimCommand{
            {"apdu", "00A404000E315041592E5359532E4444463031"}, "exchanges", "exchanges", ""},
        SimCommand{{"etc"}, "44012345678", "card number", "440123456789ABCDEF10"},
        SimCommand{{"m1", "request"}, "DEADBEEF", "uid", "DEADBEEF"},
        SimCommand{{"m1", "auth", "--sector", "1"}, "sector", "sector", ""},
        SimCommand{{"m1", "read", "--block", "4"},
                   "00000000000000000000000000000000",
                   "data",
                   "00000000000000000000000000000000"},
        SimCommand{{"m1", "write", "--block", "5", "--data", "00112233445566778899AABBCCDDEEFF"},
                   "block",
                   "block",
                   ""},
        SimCommand{{"m1", "value", "init", "100", "--block", "6"}, "100", "value", ""}));

// Bad input of the card commands: refused by the parser, before the simulator even starts.
class CardBadInputTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CardBadInputTest, ExitsWithTwo) {
  std::vector<std::string> args = {"--sim"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  // A simulator that cannot start would make any attempt to reach it exit 1.
  const ToolRun run = RunTool(args, {{"MIREQ_SIM", "/nonexistent/mireq-sim"}});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("simulator")));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CardBadInputTest,
    ::testing::Values(
        std::vector<std::string>{"apdu", "00A4G0"}, std::vector<std::string>{"apdu", "00A"},
        std::vector<std::string>{"apdu", "00A4"},  // shorter than a header
        std::vector<std::string>{"apdu"}, std::vector<std::string>{"ic", "on", "--slot", "left"},
        std::vector<std::string>{"ic"}, std::vector<std::string>{"m1", "auth", "--key", "FFFF"},
        std::vector<std::string>{"m1", "auth", "--key-type", "C"},
        std::vector<std::string>{"m1", "read", "--block", "256"},
        std::vector<std::string>{"m1", "write", "--data", "0011"},
        std::vector<std::string>{"m1", "write"}, std::vector<std::string>{"m1", "value", "double"},
        std::vector<std::string>{"m1", "value", "init", "3000000000"}));

TEST(CliSim, NoIdCardGivesResultFailure) {
  // The foreign card exists as a fixture; a missing fixture leaves the simulator unstarted.
  const ToolRun run = RunTool({"--sim=/nonexistent.card", "id", "serial"});
  EXPECT_EQ(run.status, 1) << run.err;
}

}  // namespace
}  // namespace mireq::cli::testing
