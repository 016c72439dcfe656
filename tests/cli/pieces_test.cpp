// Parts of the tool that need no reader: hex input, result texts, the spinner line, and the
// port listing over a made-up sysfs tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/export_meanings.h"
#include "ports.h"
#include "result_text.h"
#include "run_tool.h"
#include "spinner.h"
#include "text.h"

namespace mireq::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The result tests false on bad input, while empty text succeeds with an empty byte list, so a
// caller can't take "no bytes" for an error. Lower-case digits and spaces at either end are
// accepted.
TEST(ParseHex, AcceptsPairsWithSpacesBetweenBytes) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : {Case{"", {}}, Case{"00A4", {0x00, 0xA4}}, Case{"00 a4 04", {0, 0xA4, 4}},
                        Case{" FF ", {0xFF}}}) {
    const auto parsed = ParseHex(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.bytes) << c.text;
  }
}

// Spaces may stand between bytes but not inside one: "0 0" has two digits and is still refused,
// while "00 a4" would pass. The last text is a UTF-8 character, whose bytes are negative where
// char is signed, so digit checks must cope with such values.
TEST(ParseHex, RefusesOddDigitsAndOtherCharacters) {
  for (const char* text : {"0", "00A", "0G", "0x00", "0 0", "00-A4", "\xE4\xB8\xAD"}) {
    EXPECT_FALSE(ParseHex(text)) << text;
  }
}

TEST(ResultText, CodeMessageAndGloss) {
  EXPECT_EQ(FormatResult(0), "0|执行成功 (success)");
  EXPECT_EQ(FormatResult(-22), "-22|数据错误，校验和错误 (data error, check byte wrong)");
  EXPECT_EQ(FormatResult(-111), "-111|未找到身份证 (no ID card found)");
  // Codes the module returns without a message of its own still get a gloss.
  EXPECT_THAT(FormatResult(-100), HasSubstr("-100| ("));
  // An unknown code keeps the same shape, with an empty message after the bar and a fixed gloss,
  // so a script can still split the line at the bar.
  EXPECT_EQ(FormatResult(-60), "-60| (unknown result code)");
}

// Where the header gives a code a meaning of its own for an export, the tool says that meaning
// and not the code's general message, which would contradict it; other codes of the same
// export keep their general text.
TEST(ResultText, ExportsWithMeaningsOfTheirOwn) {
  ASSERT_FALSE(ExportMeanings().empty());
  // Walking the table itself means a row added later is checked without touching this test. The
  // assertion above it keeps an empty table from passing unnoticed.
  for (const ExportMeaning& row : ExportMeanings()) {
    SCOPED_TRACE(std::string(row.export_name) + " " + std::to_string(row.code));
    const std::string text = FormatResult(row.code, row.export_name);
    EXPECT_EQ(text, std::to_string(row.code) + "|" + std::string(row.meaning));
    // The general message must come back empty here, or a caller that prints message and gloss
    // together would show two meanings for one code.
    EXPECT_EQ(DescribeResult(row.code, row.export_name).message, "");
  }
  EXPECT_EQ(FormatResult(-2, "GetIDCardInfo"), "-2|no card within the time");
  EXPECT_EQ(FormatResult(-3, "GetEF05data"),
            "-3|the social-security application could not be selected");
  EXPECT_EQ(FormatResult(-6, "GetIDCardInfo"), "-6|the ID-reader library cannot be loaded");
  // These two fall back to the general text: -22 has no row for this export, and -2 has one for
  // GetIDCardInfo but not for ICCardPowerOff. The lookup therefore has to match both code and
  // export.
  EXPECT_EQ(FormatResult(-22, "GetEF05data"), FormatResult(-22));
  EXPECT_EQ(FormatResult(-2, "ICCardPowerOff"), FormatResult(-2));
}

TEST(GbkText, ConvertsAndMarksBadBytes) {
  EXPECT_EQ(GbkToUtf8(std::string_view("\xD5\xC5\xC8\xFD")), "张三");
  // The length is given because a view made from the bare literal would end at the zero by itself.
  // With 5 bytes in view, the conversion has to stop at the zero and drop "CD".
  EXPECT_EQ(GbkToUtf8(std::string_view("AB\0CD", 5)), "AB");
  // 0xFF can't start a GBK character, so it becomes U+FFFD, the three bytes EF BF BD in UTF-8, and
  // the text before it is kept.
  EXPECT_EQ(GbkToUtf8(std::string_view("A\xFF")), "A\xEF\xBF\xBD");
  const char field[4] = {'\xC4', '\xD0', '\xC5', '\xAE'};  // 男女 with no room for a zero
  // All four bytes are text, so only the size passed in stops the conversion; looking for a zero
  // would read past the array.
  EXPECT_EQ(GbkToUtf8(field, sizeof field), "男女");
  EXPECT_EQ(DisplayWidth("name"), 4u);
  // Width counts terminal columns, not bytes: two Chinese characters take two columns each, giving
  // 4, though they are six bytes in UTF-8.
  EXPECT_EQ(DisplayWidth("姓名"), 4u);
}

TEST(SpinnerLine, CountsDownAndRoundsUp) {
  // Times are passed in and start at the clock's epoch, so the test never sleeps and its results
  // don't depend on machine speed.
  const auto start = std::chrono::steady_clock::time_point{};
  using std::chrono::milliseconds;
  struct Case {
    milliseconds elapsed;
    const char* left;
  };
  // The time left is rounded up to whole seconds: after 100 ms, 9.9 s shows as 10, and after 9001
  // ms, 0.999 s shows as 1. Zero thus appears only once the time is up, and 15 s of a 10 s limit
  // stays at 0 instead of going negative.
  for (const Case& c :
       {Case{milliseconds(0), "10 s left"}, Case{milliseconds(100), "10 s left"},
        Case{milliseconds(1000), "9 s left"}, Case{milliseconds(9001), "1 s left"},
        Case{milliseconds(10000), "0 s left"}, Case{milliseconds(15000), "0 s left"}}) {
    const std::string line =
        SpinnerLine("Place a card", start, start + c.elapsed, std::chrono::seconds(10));
    EXPECT_THAT(line, HasSubstr(std::string("Place a card  ") + c.left)) << c.elapsed.count();
  }
  // The frame moves every 100 ms.
  EXPECT_NE(SpinnerLine("x", start, start, std::chrono::seconds(1)),
            SpinnerLine("x", start, start + milliseconds(100), std::chrono::seconds(1)));
}

TEST(SpinnerLine, StyleFollowsTerminalTermAndLocale) {
  struct Case {
    bool quiet, terminal;
    const char* term;
    bool utf8;
    SpinnerStyle style;
  };
  // The first row has everything the Unicode spinner needs, and the others each spoil one
  // condition. Quiet or no terminal turns it off whatever the rest says; a missing or dumb TERM,
  // or a locale that isn't UTF-8, only lowers it to ASCII.
  for (const Case& c : {Case{false, true, "xterm-256color", true, SpinnerStyle::kUnicode},
                        Case{false, true, "dumb", true, SpinnerStyle::kAscii},
                        Case{false, true, nullptr, true, SpinnerStyle::kAscii},
                        Case{false, true, "xterm", false, SpinnerStyle::kAscii},
                        Case{false, false, "xterm", true, SpinnerStyle::kOff},
                        Case{true, true, "xterm", true, SpinnerStyle::kOff}}) {
    EXPECT_EQ(ChooseSpinnerStyle(c.quiet, c.terminal, c.term, c.utf8), c.style)
        << c.quiet << c.terminal << (c.term ? c.term : "(unset)") << c.utf8;
  }
  // ASCII frames: nothing a non-UTF-8 terminal would show as mojibake.
  const auto start = std::chrono::steady_clock::time_point{};
  for (int tick = 0; tick < 12; ++tick) {
    const std::string line = SpinnerLine("x", start, start + std::chrono::milliseconds(100 * tick),
                                         std::chrono::seconds(5), SpinnerStyle::kAscii);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // the comparison.
    for (const char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << line;
  }
}

TEST(SpinnerLine, DrawsNothingWhenDisabled) {
  // Disabled spinners start no thread and write nothing, whatever the clock says.
  int clock_reads = 0;
  {
    // The inner block destroys the spinner before the count is checked, so the single clock read
    // covers its whole life. The plain int needs no lock as long as no second thread runs.
    Spinner spinner("Place a card", std::chrono::seconds(5), SpinnerStyle::kOff, [&] {
      ++clock_reads;
      return std::chrono::steady_clock::time_point{};
    });
  }
  EXPECT_EQ(clock_reads, 1);
}

// A sysfs tree with a legacy port without hardware, one with, a USB adapter and two HID
// devices, one of them the reader.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the trees of tests running in parallel processes apart; the seed alone
    // would not, being the same for all tests of a run.
    root_ = fs::temp_directory_path() /
            ("mireq-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an interrupted run has to go first, because creating a symlink that already
    // exists throws.
    fs::remove_all(root_);
    const fs::path devices = root_ / "devices";
    // ttyS0 has a UART, ttyS1 is an empty slot (type 0).
    Tty("ttyS0", devices / "platform/serial8250/tty/ttyS0", "4");
    Tty("ttyS1", devices / "platform/serial8250/tty/ttyS1", "0");
    // The ids and names sit on the USB device, four levels above the folder ttyUSB0 links to, so
    // the port search has to climb to find them.
    const fs::path usb = devices / "pci0000:00/usb1/1-1";
    Write(usb / "idVendor", "0403");
    Write(usb / "idProduct", "6001");
    Write(usb / "manufacturer", "FTDI");
    Write(usb / "product", "FT232R USB UART");
    // The empty type means no type file is written. The port must still be listed: only a type of
    // 0 marks an empty slot, not a missing one.
    Tty("ttyUSB0", usb / "1-1:1.0/ttyUSB0/tty/ttyUSB0", "");
    // Both HID devices sit below the adapter's USB folder, whose idVendor is 0403. Their ids must
    // therefore come from their own entries, with 00000483 shortened to 0483.
    Hid("hidraw0", usb / "1-1:1.1/0003:0483:5750.0001", "HID_ID=0003:00000483:00005750",
        "Reader HID");
    Hid("hidraw1", usb / "1-1:1.2/0003:046D:C077.0002", "HID_ID=0003:0000046D:0000C077", "Mouse");
    fs::create_directories(root_ / "class/tty/tty0");  // a virtual console: no device
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it. The newline mimics sysfs attributes, and readers have to strip it.
    std::ofstream(file) << text << "\n";
  }
  void Tty(const std::string& name, const fs::path& device, const std::string& type) {
    fs::create_directories(device);
    fs::create_directories(root_ / "class/tty" / name);
    fs::create_directory_symlink(device, root_ / "class/tty" / name / "device");
    if (!type.empty()) Write(root_ / "class/tty" / name / "type", type);
  }
  void Hid(const std::string& name, const fs::path& device, const std::string& id,
           const std::string& product) {
    Write(device / "uevent", "DRIVER=hid-generic\n" + id + "\nHID_NAME=" + product);
    fs::create_directories(root_ / "class/hidraw" / name);
    fs::create_directory_symlink(device, root_ / "class/hidraw" / name / "device");
  }

  fs::path root_;
};

TEST_F(FakeSysfs, SerialPortsGetTheirComNumbers) {
  const auto ports = FindSerialPorts(root_, {{5, "/dev/pts/9"}});
  // ttyS1 is dropped as an empty slot and tty0 for having no device link, while the mapped
  // /dev/pts/9 is added although sysfs doesn't know it.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].device, "/dev/ttyS0");
  EXPECT_EQ(ports[0].com, 1);
  EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].vendor_id, "0403");
  EXPECT_EQ(ports[1].product, "FT232R USB UART");
  // Not reachable without a variable: the first number no ttyS slot or mapping holds.
  EXPECT_EQ(ports[1].com, 3);
  EXPECT_EQ(ports[1].how, "set MIREQ_COM3=/dev/ttyUSB0");
  EXPECT_EQ(ports[2].device, "/dev/pts/9");
  EXPECT_EQ(ports[2].com, 5);
}

TEST_F(FakeSysfs, MappingOverridesTheLegacyNumber) {
  // MIREQ_COM1 points elsewhere, so /dev/ttyS0 is no longer COM1.
  const auto ports = FindSerialPorts(root_, {{1, "/dev/ttyUSB0"}});
  // The mapped device is already in the tree, so the mapping renumbers its row instead of adding a
  // second one.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].com, 1);
  EXPECT_EQ(ports[1].how, "MIREQ_COM1");
  EXPECT_NE(ports[0].com, 1);
}

TEST_F(FakeSysfs, HidReaderFoundByVendorAndProduct) {
  const auto devices = FindHidDevices(root_);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].reader);
  EXPECT_EQ(devices[0].vendor_id, "0483");
  EXPECT_FALSE(devices[1].reader);
  // With the last argument false, only readers are described, so the mouse drops out; --all asks
  // for the full list in the command test below.
  const Json listing = DescribePorts({}, devices, false);
  ASSERT_EQ(listing["hid"].size(), 1u);
  EXPECT_EQ(listing["hid"][0]["port"], 2001);
}

TEST_F(FakeSysfs, PortsCommandTextAndJson) {
  const std::map<std::string, std::string> env = {{"MIREQ_SYSFS", root_.string()},
                                                  {"MIREQ_COM5", "/dev/pts/9"}};
  const auto text = testing::RunTool({"ports"}, env);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("/dev/ttyUSB0"));
  EXPECT_THAT(text.out, HasSubstr("set MIREQ_COM3=/dev/ttyUSB0"));
  EXPECT_THAT(text.out, HasSubstr("0403:6001"));
  EXPECT_THAT(text.out, HasSubstr("/dev/hidraw0"));
  EXPECT_THAT(text.out, Not(HasSubstr("Mouse")));

  const auto json = testing::RunTool({"--json", "ports", "--all"}, env);
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["serial"].size(), 3u);
  EXPECT_EQ(parsed["serial"][2]["port"], 5);
  EXPECT_EQ(parsed["hid"].size(), 2u);
}

// Each candidate is tried: a port that does not open says why, the simulated HID reader is
// listed when MIREQ_HID_SIM names it, and an empty machine is said to be one.
TEST_F(FakeSysfs, PortsCommandSaysWhyAPortDoesNotOpen) {
  const fs::path regular = root_ / "regular-file";
  Write(regular, "not a port");
  // The folder "empty" is never created, so a missing sysfs root has to count as one without
  // devices.
  const std::map<std::string, std::string> env = {
      {"MIREQ_SYSFS", (root_ / "empty").string()},
      {"MIREQ_COM5", "/nonexistent/ttyUSB5"},
      {"MIREQ_COM6", regular.string()},
      {"MIREQ_HID_SIM", (root_ / "no-simulator.sock").string()}};
  // Ports that can't be opened are findings, not failures, so the status stays 0.
  const auto text = testing::RunTool({"ports"}, env);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("MIREQ_COM5  cannot open: no such device"));
  EXPECT_THAT(text.out, HasSubstr("MIREQ_COM6  cannot open: not a serial port"));
  EXPECT_THAT(text.out,
              HasSubstr("simulated reader (MIREQ_HID_SIM)  (reader)  cannot open: no such device"));

  const auto json = testing::RunTool({"--json", "ports"}, env);
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed["serial"].size(), 2u);
  // JSON gives the short word "absent" where the text output says "no such device".
  EXPECT_EQ(parsed["serial"][0]["access"], "absent");
  EXPECT_EQ(parsed["serial"][1]["access"], "not a serial port");
  ASSERT_EQ(parsed["hid"].size(), 1u);
  EXPECT_EQ(parsed["hid"][0]["port"], 2001);
  EXPECT_EQ(parsed["hid"][0]["simulated"], true);
  EXPECT_EQ(parsed["hid"][0]["access"], "absent");

  // With no port or simulator variable set and no sysfs tree, neither list has a candidate left.
  const auto nothing = testing::RunTool({"ports"}, {{"MIREQ_SYSFS", (root_ / "empty").string()}});
  EXPECT_THAT(nothing.out, HasSubstr("No serial port found."));
  EXPECT_THAT(nothing.out, HasSubstr("No HID reader found"));
}

}  // namespace
}  // namespace mireq::cli
