// The framed stripe operations over a scripted port: which bodies go out, in which order, and
// how each reply (or its absence) becomes the result. The same operations run over the real
// links against the simulator in the other test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "cardops/magstripe.h"
#include "cardops/magstripe_codec.h"
#include "support/bytes.h"
#include "support/scripted_command_port.h"

namespace mireq::cardops {
namespace {

using testing::ByteVec;
using ::testing::ElementsAre;

using testing::B;
using testing::Cat;

const ByteVec kRead = {0x32, 0x60, 0x05};
const ByteVec kCancel = {0x32, 0x60, 0x07};
// The steps of the read cycle share one command and differ in the last byte: 1 starts, 2 asks for
// the status, 3 fetches the tracks and 4 stops.
ByteVec Cycle(std::uint8_t step) {
  return {0x32, 0x60, 0x08, step};
}

using testing::ScriptedCommandPort;
using testing::ScriptedReply;
using Stage = link::PortReply::Stage;

ScriptedReply Ok(ByteVec data = {}) {
  return ScriptedReply::Ok(std::move(data));
}
ScriptedReply Status(std::uint8_t s1, std::uint8_t s2) {
  return ScriptedReply::Status(s1, s2);
}
// A failure in transport, such as a time-out or a failed write. It is kept apart from a reply that
// arrived but couldn't be parsed, because the operations may treat the two differently.
ScriptedReply Fails(Result r) {
  return ScriptedReply::Fail(r, Stage::kTransport);
}
ScriptedReply Unparsable(Result r) {
  return ScriptedReply::Fail(r, Stage::kParse);
}

// Replies are used up in the order given, one for each command sent, including any cancel.
ScriptedCommandPort Port(bool hid, std::initializer_list<ScriptedReply> replies) {
  ScriptedCommandPort port(hid ? mireq::Route::kHid : mireq::Route::kSerial);
  for (const auto& r : replies) port.Then(r);
  return port;
}

// What went out: the body and the wait (both halves carry the same seconds).
struct Sent {
  ByteVec body;
  std::int32_t timeout_s;
  // Lets the matchers compare a whole command, body and wait together.
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << "{";
  // A byte would be printed as a character, so it is widened to int first. The switch to
  // hexadecimal stays in force on the stream, which is why decimal is set again before the
  // seconds.
  for (auto b : s.body) os << std::hex << int{b} << " ";
  return os << "t=" << std::dec << s.timeout_s << "}";
}
// Besides collecting the commands, this checks the parts of the wait that are the same for all
// framed operations, so every test that calls it covers them too.
std::vector<Sent> SentOf(const ScriptedCommandPort& port) {
  std::vector<Sent> out;
  for (const auto& c : port.sent) {
    EXPECT_EQ(c.wait.serial.timeout, c.wait.hid.timeout);
    EXPECT_EQ(c.wait.serial.capacity, 1024u);
    EXPECT_EQ(c.wait.serial.receiver, link::SerialWait::Receiver::kTextSeconds);
    EXPECT_EQ(c.wait.hid.exchange, link::HidWaitKind::Exchange::kSeconds);
    out.push_back({c.body, c.wait.serial.timeout});
  }
  return out;
}

// Buffers filled with dots and without any terminator, so a byte written past the end of a track,
// even a zero, shows up in the comparison.
struct Tracks {
  std::array<char, 256> t1{};
  std::array<char, 1024> t2{};
  std::array<char, 1024> t3{};
  Tracks() {
    t1.fill('.');
    t2.fill('.');
    t3.fill('.');
  }
  // Takes an explicit length because the buffers have no terminator. A test asks for one character
  // more than the track and expects a dot there.
  std::string Head(const std::array<char, 1024>& t, std::size_t n) const {
    return std::string(t.data(), n);
  }
};

// ---------------------------------------------------------------------------------------------
// Reads

TEST(FramedRead, CopiesEachTrackToItsBufferStartWithoutTerminator) {
  for (bool hid : {false, true}) {
    SCOPED_TRACE(hid ? "hid" : "serial");
    // The reply opens with three length bytes, one for each track, and the texts follow without
    // separators: 2, 3, 4, then "11", "222" and "3333".
    auto port = Port(hid, {Ok(Cat({{2, 3, 4}, B("11"), B("222"), B("3333")}))});
    Tracks t;
    ASSERT_EQ(FramedReadTracks(port, t.t1.data(), t.t2.data(), t.t3.data(), 9), MIREQ_OK);
    EXPECT_EQ(std::string(t.t1.data(), 3), "11.");
    EXPECT_EQ(t.Head(t.t2, 4), "222.");
    EXPECT_EQ(t.Head(t.t3, 5), "3333.");
    EXPECT_THAT(SentOf(port), ElementsAre(Sent{kRead, 9}));
  }
}

TEST(FramedRead, HidTrackLengthsMustAccountForEveryByte) {
  // With 37 characters on track 2, the three length bytes bring the block to exactly 40. One byte
  // more or less is refused on HID.
  const ByteVec t2(37, '2');
  struct Case {
    const char* name;
    ByteVec data;
    Result result;
  };
  const Case cases[] = {
      {"40 bytes for L2 37", Cat({{0, 37, 0}, t2}), MIREQ_OK},
      {"41 bytes for L2 37", Cat({{0, 37, 0}, t2, B("x")}), MIREQ_E_TRANSMISSION_ERROR},
      {"39 bytes for L2 37", Cat({{0, 37, 0}, ByteVec(36, '2')}), MIREQ_E_TRANSMISSION_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = Port(true, {Ok(c.data)});
    Tracks t;
    // Track 1 has length 0 in these replies, so its buffer may be null.
    ASSERT_EQ(FramedReadTracks(port, nullptr, t.t2.data(), t.t3.data(), 3), c.result);
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(t.Head(t.t2, 38), std::string(37, '2') + ".");
    } else {
      // The lengths are checked before anything is copied, so a refused reply leaves no partial
      // track behind.
      EXPECT_EQ(t.t2[0], '.');
    }
    EXPECT_EQ(t.t3[0], '.');  // track 3 of length 0 is never touched
  }
}

TEST(FramedRead, SerialAcceptsExtraBytesButNeverCopiesBeyondTheReply) {
  Tracks t;
  // The lengths account for 5 bytes and the 8 behind them are ignored on serial, where HID would
  // refuse the reply.
  auto extra = Port(false, {Ok(Cat({{0, 2, 0}, B("22"), B("trailing")}))});
  EXPECT_EQ(FramedReadTracks(extra, t.t1.data(), t.t2.data(), t.t3.data(), 3), MIREQ_OK);
  EXPECT_EQ(t.Head(t.t2, 3), "22.");

  Tracks u;
  // The reply claims 200 characters but holds 2. Copying by the claimed length would read past the
  // end of the reply, so this is refused on serial too.
  auto short_reply = Port(false, {Ok(Cat({{0, 200, 0}, B("22")}))});
  EXPECT_EQ(FramedReadTracks(short_reply, u.t1.data(), u.t2.data(), u.t3.data(), 3),
            MIREQ_E_TRANSMISSION_ERROR);
  EXPECT_EQ(u.t2[0], '.');
}

TEST(FramedRead, StatusAndParseFailures) {
  struct Case {
    const char* name;
    bool hid;
    // The scripted reply to the one read command of the case.
    ScriptedReply step;
    Result result;
  };
  const Case cases[] = {
      {"status on serial", false, Status(0x6F, 0x00), MIREQ_E_STATUS_NOT_ZERO},
      {"status on hid", true, Status(0x00, 0x01), MIREQ_E_STATUS_NOT_ZERO},
      {"bad check on serial", false, Unparsable(MIREQ_E_CHECK_BYTE_WRONG),
       MIREQ_E_CHECK_BYTE_WRONG},
      // A HID reply that does not parse is an empty block whose lengths cannot add up.
      {"short length on hid", true, Unparsable(MIREQ_E_BAD_COMMAND_SET),
       MIREQ_E_TRANSMISSION_ERROR},
      {"write failure", false, Fails(MIREQ_E_OPEN_PORT_FAILED), MIREQ_E_OPEN_PORT_FAILED},
      {"bad start on hid", true, Fails(MIREQ_E_TRANSMISSION_ERROR), MIREQ_E_TRANSMISSION_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = Port(c.hid, {c.step});
    Tracks t;
    EXPECT_EQ(FramedReadTracks(port, t.t1.data(), t.t2.data(), t.t3.data(), 3), c.result);
    EXPECT_EQ(t.t2[0], '.');
    // None of these failures is a time-out, so no cancel follows the read.
    EXPECT_EQ(SentOf(port).size(), 1u);
  }
}

TEST(FramedRead, HidTimeOutIsCancelledAndReportedWhateverTheCancelSays) {
  // The cancel is answered, refused or itself timed out, and the read reports its own time-out
  // each time.
  for (const ScriptedReply& cancel : {Ok(), Status(0x6A, 0x00), Fails(MIREQ_E_REPLY_TIMEOUT)}) {
    auto port = Port(true, {Fails(MIREQ_E_REPLY_TIMEOUT), cancel});
    Tracks t;
    EXPECT_EQ(FramedReadTracks(port, nullptr, t.t2.data(), t.t3.data(), 4), MIREQ_E_REPLY_TIMEOUT);
    // The cancel waits as long as the read did, here 4 seconds.
    EXPECT_THAT(SentOf(port), ElementsAre(Sent{kRead, 4}, Sent{kCancel, 4}));
  }
}

// On serial a time-out is simply reported. The script holds no second reply, and just one command
// may go out.
TEST(FramedRead, SerialTimeOutSendsNoCancel) {
  auto port = Port(false, {Fails(MIREQ_E_REPLY_TIMEOUT)});
  Tracks t;
  EXPECT_EQ(FramedReadTracks(port, t.t1.data(), t.t2.data(), t.t3.data(), 4),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(SentOf(port).size(), 1u);
}

TEST(FramedRead, NoReaderIsReportedWithoutCancel) {
  // The command never left, so there is no pending read in the reader to cancel.
  auto port = Port(true, {ScriptedReply::Fail(MIREQ_E_OPEN_PORT_FAILED, Stage::kNotSent)});
  Tracks t;
  EXPECT_EQ(FramedReadTracks(port, nullptr, t.t2.data(), t.t3.data(), 4), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(SentOf(port).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Writes

TEST(FramedWrite, SendsBothTracksAndJudgesTheStatus) {
  auto port = Port(true, {Ok()});
  EXPECT_EQ(FramedWriteTracks(port, "1234", "567", 6), MIREQ_OK);
  // After the fixed bytes come the two lengths, 4 and 3, and then both texts joined; the reader
  // splits them by those lengths.
  EXPECT_THAT(SentOf(port),
              ElementsAre(Sent{Cat({{0x32, 0x60, 0x06, 0x00, 4, 3}, B("1234567")}), 6}));

  auto refused = Port(true, {Status(0x00, 0x02)});
  // A null track 3 is allowed as long as track 2 has data; the error here comes from the reader's
  // status alone.
  EXPECT_EQ(FramedWriteTracks(refused, "1", nullptr, 6), MIREQ_E_STATUS_NOT_ZERO);
}

TEST(FramedWrite, InputIsCheckedBeforeAnythingIsSent) {
  // Each length travels in a single byte, so 255 is the most it can express and 256 is the first
  // length that can't be sent.
  const std::string over(256, '9');
  struct Case {
    const char* t2;
    const char* t3;
    Result result;
  };
  const Case cases[] = {
      {"", nullptr, MIREQ_E_INVALID_INPUT},
      {nullptr, nullptr, MIREQ_E_INVALID_INPUT},
      {over.c_str(), "1", MIREQ_E_WRITE_DATA_TOO_LONG},
      {"1", over.c_str(), MIREQ_E_WRITE_DATA_TOO_LONG},
  };
  for (const auto& c : cases) {
    // A success is scripted, so a command sent by mistake would be answered with OK and the case
    // would fail on its result as well.
    auto port = Port(true, {Ok()});
    EXPECT_EQ(FramedWriteTracks(port, c.t2, c.t3, 6), c.result);
    EXPECT_TRUE(SentOf(port).empty());
  }
}

// Unlike a read, a write lets the cancel change the result: a refused or unsent cancel replaces
// the time-out with its own error. The time-out stands when the cancel is answered or times out
// too.
TEST(FramedWrite, TimeOutIsCancelledAndTheCancelDecidesTheResult) {
  struct Case {
    const char* name;
    ScriptedReply cancel;
    Result result;
  };
  const Case cases[] = {
      {"cancel answered", Ok(), MIREQ_E_REPLY_TIMEOUT},
      {"cancel refused", Status(0x01, 0x00), MIREQ_E_STATUS_NOT_ZERO},
      {"cancel not answered", Fails(MIREQ_E_REPLY_TIMEOUT), MIREQ_E_REPLY_TIMEOUT},
      {"cancel not sent", Fails(MIREQ_E_OPEN_PORT_FAILED), MIREQ_E_OPEN_PORT_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = Port(true, {Fails(MIREQ_E_REPLY_TIMEOUT), c.cancel});
    EXPECT_EQ(FramedWriteTracks(port, "12", "34", 2), c.result);
    // The count is asserted first because the next line indexes the second command.
    ASSERT_EQ(SentOf(port).size(), 2u);
    EXPECT_EQ(SentOf(port)[1], (Sent{kCancel, 2}));
  }
}

// ---------------------------------------------------------------------------------------------
// Read cycle

TEST(ReadCycle, StartAndStopJudgeTheStatusBytes) {
  for (bool hid : {false, true}) {
    // The four replies serve the four calls below in order: start, start, stop, stop.
    auto port = Port(hid, {Ok(), Status(0x00, 0x01), Ok(), Status(0x6A, 0x00)});
    EXPECT_EQ(CycleStart(port), MIREQ_OK);
    EXPECT_EQ(CycleStart(port), MIREQ_E_STATUS_NOT_ZERO);
    EXPECT_EQ(CycleStop(port), MIREQ_OK);
    EXPECT_EQ(CycleStop(port), MIREQ_E_STATUS_NOT_ZERO);
    EXPECT_THAT(SentOf(port), ElementsAre(Sent{Cycle(1), 2}, Sent{Cycle(1), 2}, Sent{Cycle(4), 2},
                                          Sent{Cycle(4), 2}));
  }
}

// The pair 00 01 sets the output to 1 and 00 00 sets it to 0; any other pair leaves the caller's
// value alone. The call returns OK in every case, so a caller has to set the variable beforehand
// to recognise an unknown status. The starting values are chosen so that a change is visible.
TEST(ReadCycle, StatusPairsSetOrLeaveTheOutput) {
  struct Case {
    std::uint8_t s1, s2;
    std::int32_t before, after;
  };
  const Case cases[] = {
      {0x00, 0x01, 0, 1}, {0x00, 0x00, 1, 0}, {0x00, 0x02, 5, 5}, {0x6A, 0x00, 5, 5}};
  for (bool hid : {false, true}) {
    for (const auto& c : cases) {
      auto port = Port(hid, {Status(c.s1, c.s2)});
      std::int32_t status = c.before;
      EXPECT_EQ(CycleStatus(port, &status), MIREQ_OK);
      EXPECT_EQ(status, c.after);
      EXPECT_THAT(SentOf(port), ElementsAre(Sent{Cycle(2), 2}));
    }
  }
}

TEST(ReadCycle, FetchWaitsLongerOnHidAndChecksLengthsThere) {
  // Three length bytes and 1 + 2 + 3 characters make 9 bytes, which add up exactly and therefore
  // pass on HID as well.
  const ByteVec block = Cat({{1, 2, 3}, B("1"), B("22"), B("333")});
  for (bool hid : {false, true}) {
    SCOPED_TRACE(hid ? "hid" : "serial");
    auto port = Port(hid, {Ok(block)});
    Tracks t;
    std::int32_t l1 = -1, l2 = -1, l3 = -1;
    ASSERT_EQ(CycleFetch(port, t.t1.data(), t.t2.data(), t.t3.data(), &l1, &l2, &l3), MIREQ_OK);
    EXPECT_EQ(std::string(t.t1.data(), 2), "1.");
    EXPECT_EQ(t.Head(t.t2, 3), "22.");
    EXPECT_EQ(t.Head(t.t3, 4), "333.");
    EXPECT_EQ(l1, 1);
    EXPECT_EQ(l2, 2);
    EXPECT_EQ(l3, 3);
    // The fetch waits 5 seconds on HID and 2 on serial, while the other steps use 2 on both.
    EXPECT_THAT(SentOf(port), ElementsAre(Sent{Cycle(3), hid ? 5 : 2}));
  }
  // One byte more gives 10 where the lengths account for 9, so HID refuses the block, and the
  // length outputs keep their -1.
  auto hid = Port(true, {Ok(Cat({block, B("!")}))});
  Tracks t;
  std::int32_t l1 = -1, l2 = -1, l3 = -1;
  EXPECT_EQ(CycleFetch(hid, t.t1.data(), t.t2.data(), t.t3.data(), &l1, &l2, &l3),
            MIREQ_E_TRANSMISSION_ERROR);
  EXPECT_EQ(l2, -1);
}

TEST(ReadCycle, HidTimeOutsAreCancelledWithTheSameWait) {
  // Replies come in pairs, a time-out for the step and an OK for its cancel, so all four steps can
  // run on one port.
  auto port = Port(true, {Fails(MIREQ_E_REPLY_TIMEOUT), Ok(), Fails(MIREQ_E_REPLY_TIMEOUT), Ok(),
                          Fails(MIREQ_E_REPLY_TIMEOUT), Ok(), Fails(MIREQ_E_REPLY_TIMEOUT), Ok()});
  Tracks t;
  std::int32_t status = 9, l1, l2, l3;
  EXPECT_EQ(CycleStart(port), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(CycleStatus(port, &status), MIREQ_E_REPLY_TIMEOUT);
  // A step that timed out leaves the caller's status as it was.
  EXPECT_EQ(status, 9);
  EXPECT_EQ(CycleFetch(port, t.t1.data(), t.t2.data(), t.t3.data(), &l1, &l2, &l3),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(CycleStop(port), MIREQ_E_REPLY_TIMEOUT);
  // Each cancel repeats the wait of the step it follows, so the one after the fetch has 5 seconds
  // and the rest have 2.
  EXPECT_THAT(SentOf(port), ElementsAre(Sent{Cycle(1), 2}, Sent{kCancel, 2}, Sent{Cycle(2), 2},
                                        Sent{kCancel, 2}, Sent{Cycle(3), 5}, Sent{kCancel, 5},
                                        Sent{Cycle(4), 2}, Sent{kCancel, 2}));
}

TEST(ReadCycle, NullOutputsAreRefusedBeforeSending) {
  auto port = Port(true, {Ok()});
  Tracks t;
  std::int32_t l = 0;
  EXPECT_EQ(CycleStatus(port, nullptr), MIREQ_E_NULL_POINTER);
  // One missing length output is enough to refuse the fetch, even though all the track buffers are
  // there.
  EXPECT_EQ(CycleFetch(port, t.t1.data(), t.t2.data(), t.t3.data(), &l, nullptr, &l),
            MIREQ_E_NULL_POINTER);
  EXPECT_TRUE(SentOf(port).empty());
}

}  // namespace
}  // namespace mireq::cardops
