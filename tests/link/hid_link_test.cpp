// The HID link against the simulator's virtual HID device, on a fake clock.
#include "link/hid_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "platform/fake_clock.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

// Frames are put together here without the codec, so a mistake there cannot cancel itself out in
// these tests. The body {0x32, 0x77} gives 02 00 02 32 77 45 03.
Bytes RawFrame(const Bytes& body) {
  Bytes frame(body.size() + 5);
  frame[0] = 0x02;
  frame[1] = static_cast<std::uint8_t>(body.size() >> 8);
  frame[2] = static_cast<std::uint8_t>(body.size() & 0xFF);
  std::copy(body.begin(), body.end(), frame.begin() + 3);
  std::uint8_t check = 0;
  for (std::uint8_t b : body) check ^= b;
  frame[body.size() + 3] = check;
  frame[body.size() + 4] = 0x03;
  return frame;
}

// Reader faults for the next `replies` commands (0: until cleared).
sim::Faults Silence(int replies = 0) {
  sim::Faults f;
  f.silence = true;
  f.replies = replies;
  return f;
}
// Limited to one reply, as are the two helpers below, so the exchange after the faulty one is
// answered normally.
sim::Faults CorruptCheck() {
  sim::Faults f;
  f.corrupt_check = true;
  f.replies = 1;
  return f;
}
sim::Faults Garbage(std::uint8_t b) {
  sim::Faults f;
  f.garbage = {b};
  f.replies = 1;
  return f;
}
sim::Faults Truncate(std::size_t n) {
  sim::Faults f;
  f.truncate_by = n;
  f.replies = 1;
  return f;
}
// This fault belongs to the USB device and not to the reader, so it is set on `device` and has to
// be cleared there too.
sim::HidFaults StrayReport() {
  sim::HidFaults f;
  f.stray_first_report = true;
  return f;
}

// Body 31 11 00 with check 0x20. At eight bytes it fits one output report.
const Bytes kFirmwareQuery = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};

class HidLinkTest : public ::testing::Test {
 protected:
  struct Outcome {
    Result result;
    Bytes reply;
    std::int64_t elapsed_ms;
  };

  // The link is opened before the clock is read, so `elapsed_ms` covers the exchange alone. A link
  // that is already open is left as it is, which lets a test run several exchanges on one
  // connection.
  Outcome Exchange(const Bytes& frame, HidWait wait) {
    if (!link.IsOpen()) link.Open();
    std::array<std::uint8_t, 8192> reply{};
    std::size_t length = 0;
    const std::int64_t began = clock.NowMs();
    const Result r = link.Exchange(frame, reply, length, wait);
    // The reply is copied out just on success. After a failure it is empty, whatever the buffer or
    // the length holds.
    return {r, Bytes(reply.begin(), reply.begin() + (r == MIREQ_OK ? length : 0)),
            clock.NowMs() - began};
  }

  // A command the simulated reader answers with status 00 00 and `size` data bytes.
  void AddLongReply(std::size_t size) {
    // The handler runs later, when the command arrives, so it captures `size` by value. The data
    // counts up from 1 and wraps after 255, and the reply delivered to the caller is `size` + 5
    // bytes: length, status, data and check.
    simulator.WithReader([size](sim::Reader& reader) {
      reader.commands().Add(
          sim::Family::kRaw, {0x32, 0x77},
          [size](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
            Bytes data(size);
            std::iota(data.begin(), data.end(), 1);
            return sim::Reply::Status(0, 0, data);
          },
          "long reply");
    });
  }

  // Declaration order matters: the device is built from the simulator and the clock, and the link
  // from the device and the clock. Members are destroyed in reverse, so the link goes before what
  // it was built on.
  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  HidLink link{device, clock};
};

TEST_F(HidLinkTest, FramesGoOutAsZeroPaddedReportsOfSixtyFivePlusId) {
  link.Open();
  ASSERT_TRUE(link.IsOpen());
  // One ID byte and 64 payload bytes.
  EXPECT_EQ(link.output_report_length(), 65u);
  struct Case {
    std::size_t frame;
    std::vector<std::size_t> payloads;
  } cases[] = {{10, {10}}, {130, {64, 64, 2}}, {128, {64, 64}}};
  // The 128-byte case fills two reports exactly and must not send an empty third one.
  for (const Case& c : cases) {
    Bytes frame(c.frame);
    std::iota(frame.begin(), frame.end(), 1);
    // Reports pile up in the device, so those of the case before are dropped first.
    device.ClearOutputReports();
    ASSERT_EQ(link.Write(frame), MIREQ_OK);
    const auto& reports = device.output_reports();
    ASSERT_EQ(reports.size(), c.payloads.size()) << c.frame;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      Bytes expected = {0x00};
      expected.insert(expected.end(), frame.begin() + offset,
                      frame.begin() + offset + c.payloads[i]);
      expected.resize(65, 0x00);
      EXPECT_EQ(reports[i], expected) << c.frame << " report " << i;
      offset += c.payloads[i];
    }
  }
}

TEST_F(HidLinkTest, ExchangeDeliversLengthThroughCheck) {
  const Outcome out = Exchange(kFirmwareQuery, HidExchangeWait(0));
  ASSERT_EQ(out.result, MIREQ_OK);
  // Two length bytes, two status bytes and the check are the least a good reply can have. The
  // assertion guards the indexing below.
  ASSERT_GE(out.reply.size(), 5u);
  // The length field counts status and data, so the two length bytes and the check add 3.
  EXPECT_EQ(out.reply.size(), out.reply[0] * 256u + out.reply[1] + 3);
  EXPECT_EQ(out.reply[2], 0x00);
  EXPECT_EQ(out.reply[3], 0x00);
  const auto heard = simulator.Heard();
  ASSERT_EQ(heard.size(), 1u);
  // The simulated reader hears the frame with STX and ETX but without the padding of the report.
  EXPECT_THAT(heard[0].bytes, ElementsAreArray(kFirmwareQuery));
}

TEST_F(HidLinkTest, LongReplyIsReassembledFromManyReports) {
  AddLongReply(300);  // 300 + 2 status + 5 framing = 307 bytes: five reports
  // The first report comes at once and the other four follow 150 ms apart, so the reply takes 600
  // ms of the 4000 ms wait.
  device.faults().report_gap = std::chrono::milliseconds(150);
  const Outcome out = Exchange(RawFrame({0x32, 0x77}), HidExchangeWait(3));
  ASSERT_EQ(out.result, MIREQ_OK);
  ASSERT_EQ(out.reply.size(), 305u);
  // The data starts at index 4, after two length and two status bytes. The cast follows the wrap
  // of the fill after 255.
  for (std::size_t i = 0; i < 300; ++i)
    ASSERT_EQ(out.reply[4 + i], static_cast<std::uint8_t>(i + 1));
  EXPECT_EQ(out.elapsed_ms, 4 * 150);  // done at the last report, not at the end of the wait
}

// Silence: each variant gives -3 once exactly its wait has passed.
TEST_F(HidLinkTest, SilenceEndsEachVariantAtItsWait) {
  struct Case {
    const char* name;
    HidWait wait;
    std::int64_t elapsed;
  } cases[] = {
      {"exchange T=0", HidExchangeWait(0), 1000},
      {"exchange T=2", HidExchangeWait(2), 3000},
      {"exchange T=9 (reads capped at 5000 ms)", HidExchangeWait(9), 10000},
      {"millisecond T=0", HidMillisecondWait(0), 1000},
      {"millisecond T=300", HidMillisecondWait(300), 450},
      {"millisecond T=1", HidMillisecondWait(1), 450},
      {"millisecond T=301", HidMillisecondWait(301), 451},
      {"seconds T=1", HidSecondsWait(1), 1000},
      {"seconds T=3", HidSecondsWait(3), 3000},
  };
  for (const Case& c : cases) {
    simulator.SetFaults(Silence());
    const Outcome out = Exchange(kFirmwareQuery, c.wait);
    EXPECT_EQ(out.result, MIREQ_E_REPLY_TIMEOUT) << c.name;
    EXPECT_EQ(out.elapsed_ms, c.elapsed) << c.name;
  }
}

// This variant tests the time before it reads, so a wait of 0 ends before the first read although
// the command has gone out.
TEST_F(HidLinkTest, SecondsExchangeWithZeroWritesThenFailsWithoutReading) {
  link.Open();
  // Taken after opening, so the comparison covers the exchange alone.
  const int reads_before = device.stats().reads;
  const Outcome out = Exchange(kFirmwareQuery, HidSecondsWait(0));
  EXPECT_EQ(out.result, MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(device.output_reports().size(), 1u);
  EXPECT_EQ(device.stats().reads, reads_before);
  EXPECT_EQ(out.elapsed_ms, 0);
}

// The cut reply still arrives in a full report, so its zero padding makes up the claimed length
// and the exchange ends on the check byte instead of a timeout.
TEST_F(HidLinkTest, ReplyFaults) {
  struct Case {
    const char* name;
    sim::Faults reader;
    sim::HidFaults usb;
    Result result;
  } cases[] = {
      {"first report not STX", {}, StrayReport(), MIREQ_E_TRANSMISSION_ERROR},
      {"corrupt check byte", CorruptCheck(), {}, MIREQ_E_CHECK_BYTE_WRONG},
      {"garbage before STX", Garbage(0x55), {}, MIREQ_E_TRANSMISSION_ERROR},
      {"reply cut short: padding taken for its check", Truncate(3), {}, MIREQ_E_CHECK_BYTE_WRONG},
  };
  for (const Case& c : cases) {
    simulator.SetFaults(c.reader);
    device.SetFaults(c.usb);
    EXPECT_EQ(Exchange(kFirmwareQuery, HidExchangeWait(0)).result, c.result) << c.name;
    // Both fault sets are cleared and the device is reset, so nothing from this case reaches the
    // next one.
    simulator.ClearFaults();
    device.SetFaults({});
    device.Reset();
  }
}

// A refused reply that spans several reports leaves its rest queued; the next exchange must
// get its own reply, not those reports (found by the fault matrix).
TEST_F(HidLinkTest, RestOfARefusedReplyIsNotTakenForTheNextOne) {
  // At 307 bytes the reply takes five reports, so a refusal at the first one leaves others still
  // to come.
  AddLongReply(300);
  const Bytes long_query = RawFrame({0x32, 0x77});
  struct Case {
    const char* name;
    sim::Faults faults;
    Result result;
  } cases[] = {
      {"garbage before STX", Garbage(0x55), MIREQ_E_TRANSMISSION_ERROR},
      {"length beyond the reply area", {}, MIREQ_E_MESSAGE_TOO_LONG},
  };
  // The loop variable is not const because the second case gets its fault here: a claimed length
  // of 0x2000, which with its framing is beyond the 8192-byte area.
  for (Case& c : cases) {
    if (c.result == MIREQ_E_MESSAGE_TOO_LONG) {
      c.faults.long_length = 0x2000;
      c.faults.replies = 1;
    }
    simulator.SetFaults(c.faults);
    EXPECT_EQ(Exchange(long_query, HidExchangeWait(0)).result, c.result) << c.name;
    // Nothing is reset in between, so the link itself has to get rid of the old reports before it
    // takes the new reply.
    const Outcome next = Exchange(long_query, HidExchangeWait(0));
    EXPECT_EQ(next.result, MIREQ_OK) << c.name;
    EXPECT_EQ(next.reply.size(), 2u + 2 + 300 + 1) << c.name;
    EXPECT_EQ(device.queued_reports(), 0u) << c.name;
  }
}

// A reply that comes after its exchange gave up must not be taken for the reply to the next
// command (found by the fault matrix: the next call returned the earlier command's answer).
TEST_F(HidLinkTest, LateReplyIsNotTakenForTheNextCommands) {
  // Ten data bytes give this command a reply of 15 bytes, and that size is what tells it from the
  // firmware reply below.
  AddLongReply(10);
  sim::Faults late;
  // The delay of 1500 ms outlasts the 1000 ms wait. Advancing by another 1000 brings the clock to
  // 2000, past the arrival of the late reply.
  late.delay = std::chrono::milliseconds(1500);
  late.replies = 1;
  simulator.SetFaults(late);
  EXPECT_EQ(Exchange(kFirmwareQuery, HidExchangeWait(0)).result, MIREQ_E_REPLY_TIMEOUT);
  clock.Advance(1000);  // the late reply is in by now
  const Outcome next = Exchange(RawFrame({0x32, 0x77}), HidExchangeWait(0));
  ASSERT_EQ(next.result, MIREQ_OK);
  EXPECT_EQ(next.reply.size(), 2u + 2 + 10 + 1) << "the firmware reply was taken";
  EXPECT_EQ(device.queued_reports(), 0u);
}

// A read that never completes is cancelled when its limit runs out; the next read starts
// afresh and still gets the report.
TEST_F(HidLinkTest, StalledReadIsCancelledBeforeTheNextRead) {
  device.faults().stalled_reads = 1;
  // The wait of 6000 ms is longer than the limit of a single read, so time is left for a second
  // read once the stalled one is cancelled.
  const Outcome out = Exchange(kFirmwareQuery, HidExchangeWait(5));
  ASSERT_EQ(out.result, MIREQ_OK);
  EXPECT_EQ(device.stats().stalled, 1);
  EXPECT_EQ(device.stats().cancels, 1);
  EXPECT_EQ(out.elapsed_ms, kHidReadLimitMs);
}

TEST_F(HidLinkTest, StalledReadCannotOutlastTheWait) {
  device.faults().stalled_reads = 5;
  // Here the wait of 1000 ms is the shorter one, so the stalled read has to be cut off at the end
  // of the wait and not at its own limit.
  const Outcome out = Exchange(kFirmwareQuery, HidExchangeWait(0));
  EXPECT_EQ(out.result, MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(out.elapsed_ms, 1000);
  // No stalled read may be left pending when the exchange returns.
  EXPECT_EQ(device.stats().cancels, device.stats().stalled);
}

TEST_F(HidLinkTest, NoReaderLeavesPathEmptyAndSearchesAgain) {
  device.Unplug();
  std::array<std::uint8_t, 64> reply{};
  std::size_t length = 0;
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_TRUE(link.path().empty());
  // With no path kept, a further attempt has to search again, which is what lets the link find a
  // reader that is plugged in later.
  const int finds = device.stats().finds;
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(device.stats().finds, finds + 1);
  device.Plug();
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
}

// Unplugged between exchanges: the write finds the device gone, closes and reopens (still
// gone), the exchange runs out its wait; plugged in again, the next exchange finds the reader
// at its new path.
TEST_F(HidLinkTest, ReconnectsAfterUnplug) {
  std::array<std::uint8_t, 64> reply{};
  std::size_t length = 0;
  ASSERT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
  // A copy, because the path held by the link changes on reconnecting.
  const std::string first_path = link.path();

  device.Unplug();
  // The link was open when this exchange began, so the result is a timeout and not the open
  // failure that a closed link gives.
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_FALSE(link.IsOpen());

  device.Plug();
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
  // The reader comes back under another path, so reopening the old one would not reach it.
  EXPECT_NE(link.path(), first_path);
}

// Unplugged while a reply is awaited: the read finds the device gone and closes the link;
// the exchange times out and the next one opens again.
TEST_F(HidLinkTest, DeviceGoneDuringReadClosesTheLink) {
  // Silencing one command keeps a reply from being queued before the unplugging, and leaves the
  // exchange at the end to be answered.
  simulator.SetFaults(Silence(1));
  link.Open();
  ASSERT_EQ(link.Write(kFirmwareQuery), MIREQ_OK);
  device.Unplug();
  std::array<std::uint8_t, 64> payload{};
  // A lost device reads as 0 bytes. The closed link and the cleared path are what show that it is
  // gone.
  EXPECT_EQ(link.Read(payload), 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.path().empty());
  device.Plug();
  std::array<std::uint8_t, 64> reply{};
  std::size_t length = 0;
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
}

TEST_F(HidLinkTest, ReplyLongerThanTheCallersBufferIsRefused) {
  // The reply comes to 105 bytes against room for 50. It is refused as a whole and not cut to fit.
  AddLongReply(100);
  link.Open();
  std::array<std::uint8_t, 50> reply{};
  std::size_t length = 0;
  EXPECT_EQ(link.Exchange(RawFrame({0x32, 0x77}), reply, length, HidExchangeWait(0)),
            MIREQ_E_BUFFER_TOO_SMALL);
}

TEST_F(HidLinkTest, OpenWhileOpenOpensTheDeviceAgain) {
  link.Open();
  link.Open();
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(device.stats().opens, 2);
  // The second Open uses the path already found, so the device is opened twice after a single
  // search.
  EXPECT_EQ(device.stats().finds, 1);
}

// Only the seconds variant sets the flag to test the time first. For the millisecond variant, 500
// is above the floor of 300 and gives 500 + 150 = 650.
TEST(HidWaits, VariantsByTimeout) {
  struct Case {
    HidWait wait;
    std::int64_t ms;
    bool test_first;
  } cases[] = {
      {HidExchangeWait(0), 1000, false},     {HidExchangeWait(1), 2000, false},
      {HidExchangeWait(10), 11000, false},   {HidMillisecondWait(0), 1000, false},
      {HidMillisecondWait(300), 450, false}, {HidMillisecondWait(500), 650, false},
      {HidSecondsWait(0), 0, true},          {HidSecondsWait(4), 4000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.wait.wait_ms, c.ms);
    EXPECT_EQ(c.wait.time_test_first, c.test_first);
  }
}

}  // namespace
}  // namespace mireq::link
