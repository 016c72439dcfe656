// Connecting on the serial route against the simulated reader on a real pty: what goes on the
// wire, at which speed, and what the context remembers afterwards.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "session/reader_context.h"
#include "session/serial_connection.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

// Names of the frames connect sends; anything else shows as hex, so a name stands for the
// exact bytes.
std::string FrameName(const sim::Bytes& bytes) {
  static const std::map<std::string, std::string> kNames = {
      {"\x1b%A", "switch A"},
      {"\x1b%C", "switch C"},
      {"\x02"
       "00043001000031"
       "\x03",
       "set-rate 9600"},
      {"\x02"
       "00043001000435"
       "\x03",
       "set-rate 115200"},
  };
  const auto it = kNames.find(std::string(bytes.begin(), bytes.end()));
  return it != kNames.end() ? it->second : sim::SpacedHex(bytes);
}

class DevConnectTest : public SimulatedReaderTest {
 protected:
  // "set-rate 9600 @115200" per frame heard.
  std::vector<std::string> Wire() {
    std::vector<std::string> lines;
    for (const sim::Event& e : Heard()) {
      lines.push_back(FrameName(e.bytes) + " @" + std::to_string(e.line_rate));
    }
    return lines;
  }
  void ExpectOpenAt(int rate) {
    EXPECT_TRUE(session::Serial().IsOpen());
    EXPECT_EQ(line().LineRate(), rate);
  }
};

using Lines = std::vector<std::string>;

struct ConnectCase {
  const char* name;
  int reader_rate;
  char extension_port;
  int baud;
  int result;
  Lines wire;
  int reader_rate_after;
};

TEST_F(DevConnectTest, ProbesTheSpeedAndMovesTheReader) {
  const ConnectCase cases[] = {
      {"reader already at 9600", 9600, '0', 9600, 0, {"set-rate 9600 @9600"}, 9600},
      {"reader left at 115200 is found and moved to 9600",
       115200,
       '0',
       9600,
       0,
       {"set-rate 9600 @9600", "set-rate 9600 @115200"},
       9600},
      {"reader at 9600 is moved to 115200",
       9600,
       '0',
       115200,
       0,
       {"set-rate 115200 @115200", "set-rate 115200 @9600"},
       115200},
      {"extension port at 9600: switch after a first open, then again before set-rate",
       9600,
       'A',
       9600,
       0,
       {"switch A @9600", "switch A @9600", "set-rate 9600 @9600"},
       9600},
      {"extension port at 115200: no first switch",
       115200,
       'C',
       115200,
       0,
       {"switch C @115200", "set-rate 115200 @115200"},
       115200},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    session::ResetReaderContext();
    reader().SetRate(c.reader_rate);
    reader().ClearRecording();

    EXPECT_EQ(Dev_Connect(kComPort, c.extension_port, c.baud), c.result);
    EXPECT_EQ(Wire(), c.wire);
    EXPECT_EQ(reader().Rate(), c.reader_rate_after);
    ExpectOpenAt(c.baud);
    EXPECT_TRUE(session::Context().probing);
    EXPECT_EQ(session::PortNumber(), kComPort);
    EXPECT_EQ(session::BaudRate(), c.baud);
    EXPECT_EQ(session::ExtensionPort(), c.extension_port);
  }
}

TEST_F(DevConnectTest, AfterProbingTheReaderAnswersAtTheNewRate) {
  reader().SetRate(115200);
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  reader().ClearRecording();
  EXPECT_EQ(
      session::SetRateExchange(session::kSetRateCode9600, 9600, session::kConnectSetRateWaitMs), 0);
  EXPECT_EQ(Wire(), Lines{"set-rate 9600 @9600"});
}

TEST_F(DevConnectTest, SilentReaderFailsAndTurnsProbingOffForGood) {
  sim::Faults silent;
  silent.silence = true;
  reader().SetFaults(silent);
  EXPECT_EQ(Dev_Connect(kComPort, '0', 9600), -1);
  EXPECT_EQ(Wire(), (Lines{"set-rate 9600 @9600", "set-rate 9600 @115200"}));
  EXPECT_FALSE(session::Serial().IsOpen());
  EXPECT_FALSE(session::Context().probing);

  // Later connects open the port without asking the reader anything.
  reader().ClearFaults();
  reader().ClearRecording();
  EXPECT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  EXPECT_EQ(Wire(), Lines{});
  ExpectOpenAt(9600);
  EXPECT_FALSE(session::Context().probing);
}

TEST_F(DevConnectTest, OtherSpeedsOpenWithoutProbing) {
  EXPECT_EQ(Dev_Connect(kComPort, '0', 19200), 0);
  ExpectOpenAt(19200);
  EXPECT_EQ(Wire(), Lines{});
  EXPECT_TRUE(session::Context().probing);
}

TEST_F(DevConnectTest, PortZeroFailsAndClearsTheProbingFlag) {
  EXPECT_EQ(Dev_Connect(0, '0', 9600), -1);
  EXPECT_FALSE(session::Serial().IsOpen());
  EXPECT_FALSE(session::Context().probing);
  EXPECT_EQ(session::PortNumber(), 0);
  EXPECT_EQ(Wire(), Lines{});
}

TEST_F(DevConnectTest, MissingPortFailsWithoutProbingItsWayToSuccess) {
  ::setenv("MIREQ_COM4", "/nonexistent/mireq-com4", 1);
  EXPECT_EQ(Dev_Connect(4, '0', 19200), -1);
  EXPECT_FALSE(session::Serial().IsOpen());
  EXPECT_EQ(session::PortNumber(), 4) << "stored even when connecting fails";
  ::unsetenv("MIREQ_COM4");
}

TEST_F(DevConnectTest, DisconnectForgetsThePortSoSerialOpensFailWith19) {
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  EXPECT_EQ(Dev_Disconnect(), 0);
  EXPECT_FALSE(session::Serial().IsOpen());
  EXPECT_EQ(session::PortNumber(), -1);
  EXPECT_EQ(session::BaudRate(), -1);
  EXPECT_EQ(session::EnsureSerialOpen(), -19);
  EXPECT_EQ(Dev_Disconnect(), 0) << "disconnecting twice is harmless";
}

TEST_F(DevConnectTest, ReaderRefusingTheRateFailsWith59) {
  auto answer_set_rate_with = [this](std::uint8_t s1, std::uint8_t s2) {
    reader().WithReader([&](sim::Reader& r) {
      r.commands().Add(
          sim::Family::kNibble, {0x30, 0x01, 0x00},
          [s1, s2](sim::ReaderState&, const sim::Command&) { return sim::Reply::Status(s1, s2); },
          "set-rate with given status");
    });
  };
  // Both status bytes non-zero refuse; one zero byte is enough to accept.
  struct Case {
    std::uint8_t s1, s2;
    int result;
  };
  for (const Case c : {Case{0x12, 0x34, -59}, Case{0x00, 0x34, 0}, Case{0x12, 0x00, 0}}) {
    answer_set_rate_with(c.s1, c.s2);
    session::ResetReaderContext();
    session::Context().port_number = kComPort;
    EXPECT_EQ(session::SetRateExchange(session::kSetRateCode9600, 9600, 100), c.result)
        << int(c.s1) << " " << int(c.s2);
  }

  // Refused at both rates: connect gives up like with a silent reader.
  answer_set_rate_with(0x6A, 0x80);
  session::ResetReaderContext();
  reader().ClearRecording();
  EXPECT_EQ(Dev_Connect(kComPort, '0', 9600), -1);
  EXPECT_EQ(Wire(), (Lines{"set-rate 9600 @9600", "set-rate 9600 @115200"}));
  EXPECT_FALSE(session::Context().probing);
  EXPECT_FALSE(session::Serial().IsOpen());
}

TEST_F(DevConnectTest, SetRateExchangeReportsLineFaults) {
  struct Case {
    const char* fault;
    int result;
  };
  const Case cases[] = {
      {"corrupt-check", -22}, {"garbage=55AA00", 0},  // the receiver waits for STX
      {"split=6", 0},                                 // assembled across reads
      {"truncate=1", -3},                             // the ETX never comes
      {"hold", -3},
  };
  for (const Case& c : cases) {
    sim::Faults faults;
    ASSERT_EQ(sim::ApplyFaultItem(c.fault, faults), "");
    faults.split_gap = std::chrono::milliseconds(0);
    reader().SetFaults(faults);
    session::ResetReaderContext();
    session::Context().port_number = kComPort;
    EXPECT_EQ(session::SetRateExchange(session::kSetRateCode9600, 9600, 100), c.result) << c.fault;
    reader().ClearFaults();
    reader().ReleaseHeld();
  }
}

TEST_F(DevConnectTest, ExchangeOnAClosedPortThatWillNotOpenGives20) {
  session::Context().port_number = 0;
  EXPECT_EQ(session::SetRateExchange(session::kSetRateCode9600, 9600, 100), -20);
}

TEST(Routing, OnePortRuleForEveryExport) {
  using mireq::Route;
  using session::Operation;
  struct Case {
    std::int32_t port;
    Route connection, id_read, other;
  };
  const Case cases[] = {
      {-1, Route::kSerial, Route::kSerial, Route::kSerial},
      {0, Route::kSerial, Route::kSerial, Route::kSerial},
      {1, Route::kSerial, Route::kSerial, Route::kSerial},
      {1000, Route::kSerial, Route::kSerial, Route::kSerial},
      {1001, Route::kLibrary, Route::kLibrary, Route::kSerial},
      {2000, Route::kLibrary, Route::kLibrary, Route::kSerial},
      {2001, Route::kHid, Route::kHid, Route::kHid},
      {99999, Route::kHid, Route::kHid, Route::kHid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::RouteFor(c.port, Operation::kConnection), c.connection) << c.port;
    EXPECT_EQ(session::RouteFor(c.port, Operation::kIdCardRead), c.id_read) << c.port;
    EXPECT_EQ(session::RouteFor(c.port, Operation::kOther), c.other) << c.port;
  }
}

TEST(ReaderContext, StartsOnTheHidRouteWithTheDefaults) {
  session::Context().port_number = 5;
  session::Context().probing = false;
  session::ResetReaderContext();
  const session::ReaderContext& c = session::Context();
  EXPECT_EQ(c.port_number, 2001);
  EXPECT_EQ(c.baud, 9600);
  EXPECT_EQ(c.extension_port, '0');
  EXPECT_TRUE(c.probing);
  EXPECT_EQ(c.command_set, 2);
  EXPECT_FALSE(c.library_port_open);
  EXPECT_FALSE(c.serial.IsOpen());
  EXPECT_EQ(session::CurrentRoute(session::Operation::kOther), mireq::Route::kHid);
}

TEST(ModifiedCommandselect, StoresAnyValue) {
  for (int select : {26, 28, 7, -1, 0, 2}) {
    EXPECT_EQ(ModifiedCommandselect(select), 0);
    EXPECT_EQ(session::CommandSet(), select);
  }
}

}  // namespace
}  // namespace mireq::testing
