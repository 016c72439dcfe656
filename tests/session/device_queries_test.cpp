// Device queries and the beeper through the exports: on the serial route against the simulated
// reader on a real pty (COM3), on the HID route against its virtual HID device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "platform/fake_clock.h"
#include "platform/message_box.h"
#include "session/reader_context.h"
#include "sim/device_queries.h"
#include "sim/virtual_hid.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// GBK texts of the message boxes.
const std::string kTitle = "\xCC\xE1\xCA\xBE";  // 提示
const std::string kBadName =
    "\xC9\xE8\xB1\xB8\xC3\xFB\xB3\xC6\xB4\xED\xCE\xF3\xA3\xA1";  // 设备名称错误！
const std::string kTimeoutText =
    "-3|\xC9\xE8\xB1\xB8\xD3\xA6\xB4\xF0\xB3\xAC\xCA\xB1";  // 设备应答超时

struct Shown {
  std::string text, title;
  bool operator==(const Shown&) const = default;
};

class RecordingBox final : public platform::MessageBox {
 public:
  void Show(std::string_view text, std::string_view title) override {
    shown.push_back({std::string(text), std::string(title)});
  }
  std::vector<Shown> shown;
};

std::string Text(const sim::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A reader whose firmware query answers with a failure status.
void AnswerFirmwareWithStatus(sim::Simulator& simulator, std::uint8_t s1, std::uint8_t s2) {
  simulator.WithReader([=](sim::Reader& reader) {
    reader.commands().AddBody(
        {0x31, 0x11, 0x00},
        [=](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
          return sim::Reply::Status(s1, s2);
        },
        "failing firmware");
  });
}

// --- serial route ---------------------------------------------------------------------------

class SerialDeviceQueryTest : public SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    session::Context().message_box = &box;
  }
  void Connect() { ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0); }
  // Frames heard after connecting.
  std::vector<sim::Bytes> HeardSinceConnect() {
    std::vector<sim::Bytes> frames;
    for (const sim::Event& e : Heard()) frames.push_back(e.bytes);
    frames.erase(frames.begin());  // the set-rate frame of Dev_Connect
    return frames;
  }
  std::array<char, 256> VersionOf(const char* module, int* result) {
    std::array<char, 256> version;
    version.fill('\xEE');
    *result = GetFwVersion(kComPort, 9600, nullptr, const_cast<char*>(module), version.data());
    return version;
  }

  RecordingBox box;
};

TEST_F(SerialDeviceQueryTest, FirmwareVersion) {
  Connect();
  std::array<unsigned char, 256> version{};
  int length = -1;
  ASSERT_EQ(Dev_GetFirmVer(version.data(), &length), 0);
  EXPECT_EQ(std::string(version.begin(), version.begin() + length), sim::kFirmwareVersion);
  EXPECT_THAT(HeardSinceConnect(),
              ElementsAre(ElementsAre(0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03)));
}

TEST_F(SerialDeviceQueryTest, FirmwareFailures) {
  Connect();
  std::array<unsigned char, 256> version{};
  int length = 0;
  EXPECT_EQ(Dev_GetFirmVer(nullptr, &length), MIREQ_E_NULL_POINTER);
  EXPECT_EQ(Dev_GetFirmVer(version.data(), nullptr), MIREQ_E_NULL_POINTER);

  AnswerFirmwareWithStatus(reader(), 0x6F, 0x00);
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_FIRMWARE_VERSION_FAILED);

  ASSERT_EQ(Dev_Disconnect(), 0);
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_BAD_PORT_NUMBER);
}

TEST_F(SerialDeviceQueryTest, SetBaudSendsTheIdModuleFrameAndWantsTheExactAnswer) {
  Connect();
  EXPECT_EQ(Dev_SetBaud(115200), 0);
  EXPECT_THAT(HeardSinceConnect(), ElementsAre(ElementsAre(0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04,
                                                           0x60, 0xFF, 0x04, 0x9F)));
  // The context's speed stays as it was.
  EXPECT_EQ(session::BaudRate(), 9600);
  EXPECT_EQ(line().LineRate(), 9600);

  sim::Faults corrupt;
  corrupt.corrupt_check = true;
  corrupt.replies = 1;
  reader().SetFaults(corrupt);
  EXPECT_EQ(Dev_SetBaud(9600), MIREQ_E_CHECK_BYTE_WRONG);
}

TEST_F(SerialDeviceQueryTest, BeepFrameCarriesHexText) {
  Connect();
  EXPECT_EQ(ICCard_Beep(1, 1, 1), 0);
  const auto heard = HeardSinceConnect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(Text(heard[0]),
            "\x02"
            "0005311301010123"
            "\x03");

  sim::Faults corrupt;
  corrupt.corrupt_check = true;
  corrupt.replies = 1;
  reader().SetFaults(corrupt);
  EXPECT_EQ(ICCard_Beep(1, 1, 1), MIREQ_E_CHECK_BYTE_WRONG);
}

TEST_F(SerialDeviceQueryTest, EveryModuleVersionByItsNames) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  const std::pair<const char*, std::string_view> cases[] = {
      {"CK", sim::kCkVersion}, {"ck", sim::kCkVersion},     {"IC", sim::kIcVersion},
      {"ic", sim::kIcVersion}, {"FJ", sim::kFjVersion},     {"fj", sim::kFjVersion},
      {"ZW", sim::kZwVersion}, {"zw", sim::kZwVersion},     {"MM", sim::kMmVersion},
      {"mm", sim::kMmVersion}, {"CARD", sim::kCardVersion}, {"card", sim::kCardVersion},
  };
  for (const auto& [name, expected] : cases) {
    int result = -99;
    const auto version = VersionOf(name, &result);
    ASSERT_EQ(result, 0) << name;
    EXPECT_EQ(std::string(version.data(), 10), expected) << name;
    EXPECT_TRUE(std::all_of(version.begin() + 10, version.end(), [](char c) { return c == 0; }))
        << name;
  }
  EXPECT_THAT(box.shown, IsEmpty());
  // Connected by GetFwVersion itself: the link stays open afterwards.
  EXPECT_TRUE(session::Serial().IsOpen());
}

TEST_F(SerialDeviceQueryTest, ModuleFramesOnTheWire) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  int result = 0;
  for (const char* name : {"CK", "MM", "CARD", "ZW", "IC", "FJ"}) VersionOf(name, &result);
  ModifiedCommandselect(26);
  VersionOf("IC", &result);
  std::vector<std::string> frames;
  for (const sim::Bytes& bytes : HeardSinceConnect()) frames.push_back(Text(bytes));
  EXPECT_THAT(frames, ElementsAre("\x1bV",
                                  "\x1b"
                                  "d\r\n",
                                  "\x1b"
                                  "BV",
                                  "\x1bTV", "(220022M",
                                  "\x02"
                                  "00043256000064"
                                  "\x03",
                                  "&220022M"));
}

TEST_F(SerialDeviceQueryTest, MixedCaseNameShowsTheMessageAndSucceedsEmpty) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  int result = -99;
  const auto version = VersionOf("Ck", &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](char c) { return c == 0; }));
  EXPECT_THAT(box.shown, ElementsAre(Shown{kBadName, kTitle}));
  EXPECT_THAT(HeardSinceConnect(), IsEmpty());
}

TEST_F(SerialDeviceQueryTest, IcWithAnUnknownCommandSetSucceedsEmptyAndSendsNothing) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  ModifiedCommandselect(7);
  int result = -99;
  const auto version = VersionOf("IC", &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](char c) { return c == 0; }));
  EXPECT_THAT(box.shown, IsEmpty());
  EXPECT_THAT(HeardSinceConnect(), IsEmpty());
}

TEST_F(SerialDeviceQueryTest, ModuleFailuresAreShownAndReturned) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  sim::Faults silence;
  silence.silence = true;
  reader().SetFaults(silence);
  int result = 0;
  const auto version = VersionOf("ZW", &result);
  EXPECT_EQ(result, MIREQ_E_REPLY_TIMEOUT);
  EXPECT_THAT(box.shown, ElementsAre(Shown{kTimeoutText, kTitle}));
  EXPECT_THAT(std::vector<char>(version.begin(), version.begin() + 4), ElementsAre(0, 0, 0, 0));

  box.shown.clear();
  std::array<char, 256> out{};
  EXPECT_EQ(GetFwVersion(0, 9600, nullptr, const_cast<char*>("CK"), out.data()),
            MIREQ_E_BAD_PORT_NUMBER);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text.substr(0, 4), "-19|");
}

// A CARD reply is complete with its tenth character: a module that sends no ETX after it is
// answered at once, and one whose ETX comes early is a reply of the wrong length.
TEST_F(SerialDeviceQueryTest, CardReplyIsCompleteWithItsTenthCharacter) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  struct Case {
    const char* name;
    std::vector<std::uint8_t> reply;
    Result result;
  };
  std::vector<std::uint8_t> with_etx = {0x02};
  with_etx.insert(with_etx.end(), sim::kCardVersion.begin(), sim::kCardVersion.end());
  std::vector<std::uint8_t> without_etx = with_etx;
  with_etx.push_back(0x03);
  const Case cases[] = {
      {"STX, ten characters, ETX", with_etx, MIREQ_OK},
      {"STX and ten characters", without_etx, MIREQ_OK},
      {"ETX after nine characters",
       {0x02, 'C', 'A', 'R', 'D', '-', '1', '.', '0', '0', 0x03},
       MIREQ_E_TRANSMISSION_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader().WithReader([&](sim::Reader& r) {
      r.commands().Add(
          sim::Family::kEscape, {0x1B, 'B', 'V'},
          [&](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
            return sim::Reply::Verbatim(c.reply);
          },
          "CARD as scripted");
    });
    int result = -99;
    const auto version = VersionOf("CARD", &result);
    EXPECT_EQ(result, c.result);
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(std::string(version.data(), 10), sim::kCardVersion);
    }
  }
}

// A ZW reply with other than ten characters between its ESCs is a reply of the wrong length.
TEST_F(SerialDeviceQueryTest, ZwReplyOfTheWrongLength) {
  Connect();  // the context must name a serial port, or GetFwVersion does nothing
  reader().WithReader([](sim::Reader& r) {
    r.commands().Add(
        sim::Family::kEscape, {0x1B, 'T', 'V'},
        [](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
          return sim::Reply::Verbatim({0x1B, 'Z', 'W', '-', '1', 0x1B});
        },
        "short ZW");
  });
  int result = 0;
  VersionOf("ZW", &result);
  EXPECT_EQ(result, MIREQ_E_TRANSMISSION_ERROR);
}

// --- HID route ------------------------------------------------------------------------------

class HidDeviceQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    session::Hid().Attach(device, clock);
    session::Context().message_box = &box;
  }
  void TearDown() override { session::ResetReaderContext(); }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  RecordingBox box;
};

TEST_F(HidDeviceQueryTest, FreshContextRoutesToHid) {
  EXPECT_EQ(session::PortNumber(), 2001);
  std::array<unsigned char, 256> version{};
  int length = -1;
  ASSERT_EQ(Dev_GetFirmVer(version.data(), &length), 0);
  EXPECT_EQ(std::string(version.begin(), version.begin() + length), sim::kFirmwareVersion);
  ASSERT_EQ(device.output_reports().size(), 1u);
  EXPECT_THAT(std::vector<std::uint8_t>(device.output_reports()[0].begin(),
                                        device.output_reports()[0].begin() + 9),
              ElementsAre(0x00, 0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03));
}

TEST_F(HidDeviceQueryTest, FirmwareFailures) {
  std::array<unsigned char, 256> version{};
  int length = 0;
  AnswerFirmwareWithStatus(simulator, 0x00, 0x01);
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_STATUS_NOT_ZERO);

  sim::Faults silence;
  silence.silence = true;
  simulator.SetFaults(silence);
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_REPLY_TIMEOUT);

  device.Unplug();
  session::Hid().Close();
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_OPEN_PORT_FAILED);
}

TEST_F(HidDeviceQueryTest, FirmwareReplyLongerThanTheVersionBufferIsRefused) {
  simulator.WithReader([](sim::Reader& reader) {
    reader.commands().AddBody(
        {0x31, 0x11, 0x00},
        [](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
          return sim::Reply::Status(0, 0, sim::Bytes(257, 'v'));
        },
        "long firmware");
  });
  std::array<unsigned char, 300> version{};
  int length = -7;
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(version[0], 0);
}

TEST_F(HidDeviceQueryTest, SetBaudAndModuleVersionSendNothing) {
  EXPECT_EQ(Dev_SetBaud(115200), 0);
  std::array<char, 256> out;
  out.fill('\xEE');
  EXPECT_EQ(GetFwVersion(3, 9600, nullptr, const_cast<char*>("CK"), out.data()), 0);
  EXPECT_EQ(GetFwVersion(3, 9600, nullptr, const_cast<char*>("Ck"), out.data()), 0);
  EXPECT_THAT(device.output_reports(), IsEmpty());
  EXPECT_EQ(device.stats().finds, 0);
  EXPECT_THAT(box.shown, IsEmpty());
  EXPECT_EQ(out[0], '\xEE');
}

TEST_F(HidDeviceQueryTest, BeepIsZeroWhateverTheReaderSays) {
  EXPECT_EQ(ICCard_Beep(1, 1, 1), 0);
  ASSERT_EQ(device.output_reports().size(), 1u);
  EXPECT_THAT(std::vector<std::uint8_t>(device.output_reports()[0].begin(),
                                        device.output_reports()[0].begin() + 11),
              ElementsAre(0x00, 0x02, 0x00, 0x05, 0x31, 0x13, 0x01, 0x01, 0x01, 0x23, 0x03));
  sim::Faults corrupt;
  corrupt.corrupt_check = true;
  simulator.SetFaults(corrupt);
  EXPECT_EQ(ICCard_Beep(1, 1, 1), 0);
  device.Unplug();
  session::Hid().Close();
  EXPECT_EQ(ICCard_Beep(1, 1, 1), MIREQ_E_OPEN_PORT_FAILED);
}

TEST_F(HidDeviceQueryTest, ConnectAndDisconnect) {
  device.Unplug();
  EXPECT_EQ(Dev_Connect(2005, '0', 9600), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(session::PortNumber(), 2005);  // stored before anything was tried
  EXPECT_TRUE(session::Hid().path().empty());

  device.Plug();
  EXPECT_EQ(Dev_Connect(2005, '0', 9600), 0);
  EXPECT_TRUE(session::Hid().IsOpen());
  EXPECT_EQ(Dev_Connect(2005, '0', 9600), 0);  // opens again while open
  EXPECT_EQ(device.stats().opens, 2);

  EXPECT_EQ(Dev_Disconnect(), 0);
  EXPECT_FALSE(session::Hid().IsOpen());
  EXPECT_TRUE(session::Hid().path().empty());
  EXPECT_EQ(session::PortNumber(), -1);
  EXPECT_EQ(session::BaudRate(), -1);

  // Port -1 is a serial port: the reader still plugged in is not looked for again.
  const int finds = device.stats().finds;
  std::array<unsigned char, 300> version{};
  int length = 0;
  EXPECT_EQ(Dev_GetFirmVer(version.data(), &length), MIREQ_E_BAD_PORT_NUMBER);
  std::array<unsigned char, 128> atr{};
  EXPECT_EQ(ICCardPowerOn(0, 1, atr.data(), &length), MIREQ_E_PORT_NOT_OPEN);
  EXPECT_EQ(device.stats().finds, finds);
  EXPECT_FALSE(session::Hid().IsOpen());
  EXPECT_THAT(device.output_reports(), IsEmpty());

  EXPECT_EQ(Dev_Connect(2005, '0', 9600), 0);
  EXPECT_TRUE(session::Hid().IsOpen());
}

}  // namespace
}  // namespace mireq::testing
