// Each reader command once against the simulator (started by the tool with --sim), as text
// and as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "run_tool.h"
#include "session.h"

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command-line tool as a separate process and judges it by exit status, standard output
// and standard error. Exit status 0 means success, 1 a run that failed, and 2 a command line
// refused as bad usage. Most reader commands are rows of a table that one test runs twice, as text
// and as JSON; the other tests cover what a row cannot express, such as files written, masking,
// locale and failures. With --sim the tool starts its own simulator, whereas the HID tests start
// one themselves and point the tool to its socket through the environment.
struct SimCommand {
  std::vector<std::string> args;
  const char* text;        // part of the text output
  const char* json_key;    // a field of the JSON output
  const char* json_value;  // its value, or empty to check only that it is there
};

class SimCommandTest : public ::testing::TestWithParam<SimCommand> {};

TEST_P(SimCommandTest, TextAndJson) {
  const SimCommand& c = GetParam();
  // The simulator option goes ahead of the command words, and the same list is reused below with
  // one more option in front.
  std::vector<std::string> args = {"--sim"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun text = RunTool(args);
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_THAT(text.out, HasSubstr(c.text));
  EXPECT_THAT(text.out, HasSubstr("0|执行成功 (success)"));
  // Standard error is a pipe here: no spinner, even for commands that wait for a card.
  EXPECT_THAT(text.err, Not(HasSubstr("\r")));

  // This is a second, independent run of the tool, so each row's command must work from a fresh
  // start both times.
  args.insert(args.begin(), "--json");
  const ToolRun json = RunTool(args);
  // Asserted, not just expected: the parse below would throw on output that is not JSON and hide
  // the real error text.
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["result"]["code"], 0);
  ASSERT_TRUE(parsed.contains(c.json_key)) << json.out;
  // The comparison is against a string, so a row whose field is not worth comparing that way
  // leaves the value empty and gets the presence check alone.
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
        SimCommand{{"etc"}, "440123**********EF10", "card_number", "440123**********EF10"},
        SimCommand{{"etc", "--full"}, "44012345678", "card_number", "440123456789ABCDEF10"},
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
        SimCommand{{"m1", "value", "init", "100", "--block", "6"}, "100", "value", ""},
        SimCommand{{"beep", "--times", "2"}, "result", "result", ""},
        SimCommand{{"version"}, "MIREQ-SIM FW", "firmware", "MIREQ-SIM FW 2.1.7"},
        SimCommand{{"pboc", "info"}, "ZHANG/SAN", "card", ""},
        SimCommand{{"pboc", "arqc", "--amount", "12.34", "--merchant", "测试店"},
                   "9F02  000000001234",
                   "field_55",
                   ""},
        SimCommand{{"pboc", "script", "--amount", "1"},
                   "every script command succeeded",
                   "script_result",
                   "DF31052000000001"},
        SimCommand{{"pboc", "log", "--count", "1"}, "CAFE", "records", ""},
        SimCommand{{"pboc", "loadlog"}, "BANK BRANCH 0101", "records", ""},
        SimCommand{{"mag", "read"},
                   "622202******5678=*****************",
                   "track_2",
                   "622202******5678=*****************"},
        SimCommand{{"mag", "read", "--full"},
                   "6222020012345678=25121010000012345",
                   "track_2",
                   "6222020012345678=25121010000012345"},
        SimCommand{{"mag", "read", "--tracks", "123", "--full"},
                   "^ZHANG/SAN^",
                   "track_1",
                   "B6222020012345678^ZHANG/SAN^2512101"},
        SimCommand{{"mag", "write", "--track2", "6228480000000000001=3012"},
                   "622848*********0001=****",
                   "track_2_written",
                   "622848*********0001=****"},
        SimCommand{{"mag", "cycle"}, "track 3", "track_1", "B622202******5678^*********^*******"},
        SimCommand{{"ssc", "ef05"}, "*********", "card_number", "*********"},
        SimCommand{{"ssc", "ef05", "--full"}, "A12345678", "card_number", "A12345678"},
        SimCommand{{"ssc", "ef06"}, "张三", "name", "张三"},
        SimCommand{{"health"}, "北京市卫生健康委员会", "card_number", "H11010*********1234"},
        SimCommand{{"health", "--full"}, "H110101199001011234", "card_number",
                   "H110101199001011234"},
        SimCommand{
            {"id", "info", "--no-images"}, "N|张三|男|汉|", "id_number", "110101199001051239"}));

// The card fields each read shows, in JSON (UTF-8 from the module's GBK).
TEST(CliSim, PbocInfoNamesTheLettersItRead) {
  const ToolRun run = RunTool({"--json", "--sim", "pboc", "info", "--tags", "AGBU", "--full"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto card = nlohmann::json::parse(run.out)["card"];
  EXPECT_EQ(card["pan"], "6212345678901234");
  EXPECT_EQ(card["e_cash_balance"], "000000010000");
  EXPECT_EQ(card["cardholder_name"], "ZHANG/SAN");  // padding spaces dropped
  EXPECT_EQ(card["select_status"], "9000");
  // Four letters were asked for, so exactly four fields may appear; a field nobody requested would
  // fail here.
  EXPECT_EQ(card.size(), 4u);
}

// Card number, cardholder ID number and track data are masked unless --full asks for them.
TEST(CliSim, PbocInfoMasksCardholderDataByDefault) {
  const ToolRun run = RunTool({"--json", "--sim", "pboc", "info", "--tags", "ADEF"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto card = nlohmann::json::parse(run.out)["card"];
  EXPECT_EQ(card["pan"], "621234******1234");
  EXPECT_EQ(card["cardholder_id_number"], "110101********0019");
  EXPECT_EQ(card["track_2"], "621234******1234**********************");
  EXPECT_EQ(card["track_1_discretionary_data"], "************");
  // The plain values are searched for in the whole output, so a leak under another key is caught
  // too. The first value is also the start of track 2 and therefore guards that field as well.
  for (const char* value : {"6212345678901234", "110101199003070019", "000000123000"}) {
    EXPECT_THAT(run.out, Not(HasSubstr(value)));
  }
  // The text output is checked separately, since masking in the JSON does not prove that the text
  // form masks too.
  const ToolRun text = RunTool({"--sim", "pboc", "info", "--tags", "ADE"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("621234******1234"));
  EXPECT_THAT(text.out, Not(HasSubstr("6212345678901234")));
}

TEST(CliSim, PbocScriptRefusedArpcIsAFailure) {
  // An ARPC the card does not accept: issuer authentication fails, and the run says so.
  const ToolRun run = RunTool(
      {"--sim", "pboc", "script", "--amount", "1", "--issuer-data", "910A00000000000000003030"});
  // The issuer data is well formed: tag 91, length 0A and ten bytes. It therefore passes the
  // option check, and the failure comes from the run, giving 1 instead of 2.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("ICCardExecScript failed"));
}

TEST(CliSim, PbocScriptWithoutIssuerAnswerIsAFailedRunNotUsage) {
  // "-": the answer is read from standard input, which is empty here. The card has generated
  // its ARQC by then, so this is no "bad usage, nothing sent".
  const ToolRun run = RunTool({"--sim", "pboc", "script", "--amount", "1", "--issuer-data", "-"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("no issuer answer"));
  EXPECT_THAT(run.err, HasSubstr("transaction counter moved"));
  // The command name may prefix the message once; this catches a message that was already prefixed
  // being prefixed again.
  EXPECT_EQ(run.err.find("mireq pboc script: mireq pboc script"), std::string::npos) << run.err;
}

TEST(CliSim, IdReadWritesImagesAndFingerprintIntoOut) {
  const std::string folder = ::testing::TempDir() + "mireq-id-read";
  // Leftovers of an earlier aborted run would satisfy the existence checks below, so the folder is
  // emptied first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The last argument is the folder the tool runs in, and --out is relative to it. That is why the
  // image paths in the JSON start with cards/ while the checks on disk put the folder in front.
  const ToolRun jpeg = RunTool({"--json", "--sim", "id", "read", "--out", "cards"}, {}, folder);
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  const auto parsed = nlohmann::json::parse(jpeg.out);
  EXPECT_EQ(parsed["name"], "张三");
  EXPECT_EQ(parsed["id_number"], "110101199001051239");
  EXPECT_EQ(parsed["images"],
            nlohmann::json({"cards/head.jpg", "cards/front.jpg", "cards/back.jpg"}));
  for (const char* file : {"head.jpg", "front.jpg", "back.jpg"}) {
    // file_size throws when the file does not exist, so a missing image fails the test just as an
    // empty one does.
    EXPECT_GT(std::filesystem::file_size(folder + "/cards/" + file), 0u) << file;
  }
  // The module's work files stay out of the user's folder.
  EXPECT_FALSE(std::filesystem::exists(folder + "/tmp.wlt"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/tmp.bmp"));

  const ToolRun bmp = RunTool(
      {"--sim=foreign_id", "id", "read", "--bmp", "--fingerprint", "--out", "foreign"}, {}, folder);
  // This run uses another card, bitmap images and the fingerprint option together, so the options
  // are shown to combine in one read.
  ASSERT_EQ(bmp.status, 0) << bmp.err;
  EXPECT_THAT(bmp.out, HasSubstr("SMITH,JOHN"));
  EXPECT_THAT(bmp.out, HasSubstr("permit number"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/foreign/front.bmp"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/foreign/fingerprint.dat"), 1024u);

  // An output folder together with --no-images is valid: the card is still read, but no picture is
  // written or mentioned.
  const ToolRun none = RunTool({"--sim", "id", "read", "--no-images", "--out", "none"}, {}, folder);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_THAT(none.out, Not(HasSubstr("images")));
  EXPECT_FALSE(std::filesystem::exists(folder + "/none/head.jpg"));
  std::filesystem::remove_all(folder);
}

// Links planted in --out, where the pictures and the fingerprint go: the tool writes through
// none of them, to a file or to nowhere, and says so; files it makes are the user's alone.
TEST(CliSim, IdReadWritesThroughNoLinkPlantedInOut) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "mireq-id-read-links";
  fs::remove_all(folder);
  fs::create_directories(folder / "out");
  const fs::path victim = folder / "victim";
  std::ofstream(victim) << "the user's own";
  const fs::path nowhere = folder / "nowhere";
  for (const char* name : {"front.jpg", "head.jpg", "fingerprint.dat"}) {
    SCOPED_TRACE(name);
    for (const fs::path& to : {victim, nowhere}) {
      fs::remove(folder / "out" / name);
      fs::create_symlink(to, folder / "out" / name);
      const ToolRun run =
          RunTool({"--sim", "id", "read", "--fingerprint", "--out", "out"}, {}, folder.string());
      EXPECT_NE(run.status, 0) << run.out;
      std::ifstream in(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
      EXPECT_FALSE(fs::exists(nowhere));
    }
    fs::remove(folder / "out" / name);
  }
  const ToolRun run =
      RunTool({"--sim", "id", "read", "--fingerprint", "--out", "out"}, {}, folder.string());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"head.jpg", "front.jpg", "back.jpg", "fingerprint.dat"}) {
    EXPECT_EQ(fs::status(folder / "out" / name).permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << name;
  }
  fs::remove_all(folder);
}

// Bad input of the card commands: refused by the parser, before the simulator even starts.
class CardBadInputTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CardBadInputTest, ExitsWithTwo) {
  std::vector<std::string> args = {"--sim"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  // A simulator that cannot start would make any attempt to reach it exit 1.
  const ToolRun run = RunTool(args, {{"MIREQ_SIM", "/nonexistent/mireq-sim"}});
  // Status 2 shows that the parser refused the line. Had it been let through, starting the
  // simulator from the nonexistent path would have failed with 1.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("simulator")));
}

// Several rows sit just past a limit: block 256 and 256 beeps exceed one byte, 3000000000 exceeds
// a signed 32-bit value, and 10000000000.00 needs thirteen digits of fen. The merchant is an
// emoji, which GBK cannot encode. Others break a fixed length, such as a two-byte key or two bytes
// of block data, or combine options that exclude each other.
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
        std::vector<std::string>{"m1", "value", "init", "3000000000"},
        std::vector<std::string>{"beep", "--times", "256"}, std::vector<std::string>{"pboc"},
        std::vector<std::string>{"pboc", "info", "--tags", "a"},
        std::vector<std::string>{"pboc", "info", "--tags", "AV"},
        std::vector<std::string>{"pboc", "info", "--slot", "left"},
        std::vector<std::string>{"pboc", "arqc"},  // --amount is required
        std::vector<std::string>{"pboc", "arqc", "--amount", "1.234"},
        std::vector<std::string>{"pboc", "arqc", "--amount", "-1"},
        std::vector<std::string>{"pboc", "arqc", "--amount", "10000000000.00"},
        std::vector<std::string>{"pboc", "arqc", "--amount", "1", "--currency", "156"},
        std::vector<std::string>{"pboc", "arqc", "--amount", "1", "--merchant", "\xF0\x9F\x98\x80"},
        std::vector<std::string>{"pboc", "script", "--amount", "1", "--issuer-data", "91XY"},
        std::vector<std::string>{"pboc", "log", "--count", "0"},
        std::vector<std::string>{"mag", "read", "--tracks", "4"},
        std::vector<std::string>{"mag", "write"},
        std::vector<std::string>{"mag", "write", "--track2", "ABC"},
        std::vector<std::string>{"ssc", "ef07"},
        std::vector<std::string>{"id", "read", "--bmp", "--jpeg"},
        std::vector<std::string>{"id", "read", "--no-images", "--bmp"},
        std::vector<std::string>{"id", "read", "--out", ""},
        std::vector<std::string>{"id", "info", "--bmp", "--jpeg"}));

TEST(CliSim, MissingIdCardFixtureIsUsageNamingIt) {
  // Said before any simulator starts, not as "the simulator did not start".
  const ToolRun run = RunTool({"--sim=/nonexistent.card", "id", "serial"});
  EXPECT_EQ(run.status, 2) << run.err;
  // The message must contain the path as the user typed it, so that the wrong argument can be
  // found.
  EXPECT_THAT(run.err, HasSubstr("/nonexistent.card"));
}

}  // namespace
}  // namespace mireq::cli::testing

namespace mireq::cli::testing {
namespace {

TEST(CliSim, IdInfoThroughTheLibraryWritesImagesAndTheirBase64) {
  const std::string folder = ::testing::TempDir() + "mireq-id-info";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const ToolRun run =
      RunTool({"--json", "--sim=foreign_id", "id", "info", "--out", "lib"}, {}, folder);
  // Asserted because the checks below parse the output and read nested fields, which needs a
  // successful run.
  ASSERT_EQ(run.status, 0) << run.err;
  const auto parsed = nlohmann::json::parse(run.out);
  EXPECT_EQ(parsed["card_type"], "I");
  EXPECT_EQ(parsed["english_name"], "SMITH,JOHN");
  EXPECT_THAT(parsed["summary"].get<std::string>(), ::testing::StartsWith("I|SMITH,JOHN|"));
  // The JSON gives the number of characters, not the picture text itself. The threshold only
  // separates a real picture from an empty or token value, without fixing its exact size.
  EXPECT_GT(parsed["base64"]["head_characters"].get<int>(), 1000);
  EXPECT_EQ(parsed["images"], nlohmann::json({"lib/head.jpg", "lib/front.jpg", "lib/back.jpg"}));
  EXPECT_TRUE(std::filesystem::exists(folder + "/lib/back.jpg"));
  // The working folder is the test's own, so a work file left behind by the library would show up
  // here.
  EXPECT_FALSE(std::filesystem::exists(folder + "/tmp.wlt"));
  std::filesystem::remove_all(folder);
}

// The reader's USB-HID route, through the simulator's HID socket: the commands whose HID
// calls differ from the serial ones.
class CliHidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes running side by side from using the same socket
    // path.
    socket_ = ::testing::TempDir() + "mireq-cli-hid-" + std::to_string(getpid()) + ".sock";
    // Start returns an error text on failure and nothing on success. The assertion ends SetUp on
    // failure, and the test body is then not run.
    const auto error = simulator_.Start(9600, false, "", {"--hid-socket", socket_});
    ASSERT_FALSE(error) << *error;
  }

  ToolRun Run(std::vector<std::string> args) {
    // Both words are inserted together at the front, so they keep their order and stand before the
    // command. A --json passed by the test comes after them.
    args.insert(args.begin(), {"--port", "2001"});
    return RunTool(args, {{"MIREQ_HID_SIM", socket_}});
  }

  // One simulator lives as long as the fixture, so several runs within a test talk to the same
  // reader, unlike --sim runs that start their own.
  SimulatorChild simulator_;
  std::string socket_;
};

TEST_F(CliHidTest, PbocScriptSendsTheIssuerAnswerInTheHidForm) {
  // Over HID the module skips the issuer text's first three characters: a tool that passed
  // the bare answer would lose the 91 tag and fail issuer authentication.
  const ToolRun run = Run({"--json", "pboc", "script", "--amount", "1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The same result as in the serial table row, so the route must not change what the card
  // executes.
  EXPECT_EQ(nlohmann::json::parse(run.out)["script_result"], "DF31052000000001");
}

TEST_F(CliHidTest, StripeCycleReadsAllTracksButThreeTrackReadIsSerialOnly) {
  const ToolRun cycle = Run({"mag", "cycle"});
  EXPECT_EQ(cycle.status, 0) << cycle.err;
  EXPECT_THAT(cycle.out, HasSubstr("B622202******5678^*********^*******"));
  const ToolRun read = Run({"mag", "read", "--tracks", "123"});
  // The refusal counts as bad usage, and its message has to name mag cycle, the command that just
  // read the tracks over this route.
  EXPECT_EQ(read.status, 2);
  EXPECT_THAT(read.err, HasSubstr("mag cycle"));
}

TEST_F(CliHidTest, IdReadAndVersion) {
  const std::string folder = ::testing::TempDir() + "mireq-cli-hid-id";
  // The folder is removed but not created again, so the tool has to create it. Its path is already
  // complete, so no working folder is passed.
  std::filesystem::remove_all(folder);
  const ToolRun id = Run({"id", "read", "--out", folder});
  EXPECT_EQ(id.status, 0) << id.err;
  EXPECT_THAT(id.out, HasSubstr("110101199001051239"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/front.jpg"));
  std::filesystem::remove_all(folder);
  // Firmware over HID; module versions are a serial-port matter and are not asked for.
  const ToolRun version = Run({"--json", "version"});
  ASSERT_EQ(version.status, 0) << version.err;
  const auto parsed = nlohmann::json::parse(version.out);
  EXPECT_EQ(parsed["firmware"], "MIREQ-SIM FW 2.1.7");
  EXPECT_FALSE(parsed.contains("reader modules"));
}

}  // namespace
}  // namespace mireq::cli::testing

namespace mireq::cli::testing {
namespace {

TEST(CliLocale, TextFollowsTheLocaleCodeSetAndJsonStaysUtf8) {
  // Under LANG=C the Chinese name cannot be shown: it becomes '?', never raw UTF-8 bytes.
  const ToolRun text = RunTool({"--sim", "ssc", "ef06"}, {{"LC_ALL", "C"}});
  ASSERT_EQ(text.status, 0) << text.err;
  // The cast matters: where char is signed, a byte such as 0xE5 is negative and would pass a
  // comparison with 0x80 unnoticed.
  for (const char c : text.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text.out;
  // The name has two characters, so two question marks in a row show one replacement for each.
  EXPECT_THAT(text.out, HasSubstr("??"));
  const ToolRun json = RunTool({"--json", "--sim", "ssc", "ef06"}, {{"LC_ALL", "C"}});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["name"], "张三");
}

TEST(CliJson, UsageErrorsAreJsonWithTheJsonFlag) {
  // The port points to a device that does not exist, so status 2 shows that the missing amount is
  // noticed before the port is opened.
  const ToolRun run = RunTool({"--json", "--port", "7", "m1", "value", "init"},
                              {{"MIREQ_COM7", "/nonexistent/tty"}});
  EXPECT_EQ(run.status, 2);
  const auto parsed = nlohmann::json::parse(run.out);
  EXPECT_THAT(parsed["usage_error"].get<std::string>(), HasSubstr("needs an AMOUNT"));
}

TEST(CliJson, KeysAreSnakeCaseAndCountsAreNumbers) {
  // The demo's connection step shows "took 5 ms" to people and "took_ms": 5 to programs.
  const ToolRun run = RunTool({"--json", "demo"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto parsed = nlohmann::json::parse(run.out);
  // Starts as false so that output without the key fails the last check, just as a value that is
  // not a number does.
  bool took = false;
  // A std::function gives the lambda a name it can call itself by, and it is captured by reference
  // because it is still being initialised here.
  std::function<void(const nlohmann::json&)> check = [&](const nlohmann::json& value) {
    if (value.is_array()) {
      for (const auto& item : value) check(item);
    }
    // Strings, numbers and other plain values end the descent; array items were already visited
    // above.
    if (!value.is_object()) return;
    for (const auto& [key, item] : value.items()) {
      EXPECT_EQ(key.find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << key;
      if (key == "took_ms") took = item.is_number();
      // Descends after checking the key, so keys of objects nested inside this value are held to
      // the same rule.
      check(item);
    }
  };
  check(parsed);
  // The output is cut to 2000 characters to keep a failure message readable.
  EXPECT_TRUE(took) << run.out.substr(0, 2000);
}

// A reader that cannot be reached: the code and its message as before, then which device and
// why, as text and as JSON.
TEST(CliFailures, AConnectThatFailsSaysWhichDeviceAndWhy) {
  // The variable maps port 41 to a path that cannot exist, which makes the open fail the same way
  // on each machine.
  const std::map<std::string, std::string> env = {{"MIREQ_COM41", "/nonexistent/ttyUSB41"}};
  const ToolRun text = RunTool({"--port", "41", "version"}, env);
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(text.err, HasSubstr("Dev_Connect failed: -1|打开串口失败 (opening the port failed)"));
  // The path comes from the variable, so the message shows the device actually tried and not just
  // the port number.
  EXPECT_THAT(text.err, HasSubstr("  open /nonexistent/ttyUSB41: No such file or directory"));

  const ToolRun json = RunTool({"--json", "--port", "41", "version"}, env);
  const auto parsed = nlohmann::json::parse(json.out);
  // In JSON mode the failure is still a parseable object on standard output, with the code as a
  // number, while the text form reports on standard error.
  EXPECT_EQ(parsed["result"]["code"], -1);
  EXPECT_THAT(parsed["result"]["detail"].get<std::string>(),
              HasSubstr("/nonexistent/ttyUSB41: No such file or directory"));
}

}  // namespace
}  // namespace mireq::cli::testing
