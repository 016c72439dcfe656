// The stripe head's escape protocol on a scripted line with a fake clock: the exact sequences
// written, how the answer lands in the caller's buffers, and the reset after every failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cardops/magstripe.h"
#include "support/bytes.h"
#include "support/fake_line.h"

namespace mireq::cardops {
namespace {

using testing::ByteVec;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeLine;

using testing::B;
using testing::Cat;

// Each constant is one complete write. The tests compare the list of writes as a whole, so a
// sequence that is split, merged or sent out of order fails.
const ByteVec kReset = {0x1B, '0'};
const ByteVec kStart = {0x1B, 'j'};
const ByteVec kSel2 = {0x1B, ']'};
const ByteVec kSel3 = {0x1B, 'T', ']'};
const ByteVec kSel23 = {0x1B, 'B', ']'};

// The head's answer to a read: ESC 's', the text, '?', FS, ESC, the status byte.
ByteVec ReadAnswer(std::string_view text, char status = 'p') {
  // The status byte is the last one: 'p' reports success and 'q' a failed read. The text is passed
  // through as given, so a case can put the 'A' marker between two tracks.
  return Cat({{0x1B, 's'}, B(text), {'?', 0x1C, 0x1B, static_cast<std::uint8_t>(status)}});
}

// The caller's track buffers. They start zero-filled, and the constructor relies on that: it
// copies the text without a terminator, and the zero after it ends the string.
struct Buffers {
  std::array<char, 1024> t2{};
  std::array<char, 1024> t3{};
  Buffers(std::string_view a, std::string_view b) {
    a.copy(t2.data(), a.size());
    b.copy(t3.data(), b.size());
  }
};

struct ReadCase {
  const char* name;
  int track_select;
  std::optional<ByteVec> answer;  // nullopt: the head stays silent
  std::string before2, before3;
  Result result;
  std::string after2, after3;
  std::vector<ByteVec> writes;
};

// Each case fixes what the buffers hold before and after. On success the text is appended to what
// is there, so "123" and "456" give "123456"; on failure the buffers keep their content. With both
// tracks, "6222=2512A99622" is split at the 'A' into "6222=2512" and "99622".
TEST(EscapeRead, SequencesAnswersAndBuffers) {
  // 600 characters would fit the caller's 1024, so the too-long result in that case comes from a
  // tighter limit on the answer itself.
  const std::string long_text(600, '5');
  // clang-format off
  const ReadCase cases[] = {
      // name, track select, the head's answer,
      //   caller's track 2 and 3 before, result, track 2 and 3 after, what was written
      {"both tracks split at the marker", 23, ReadAnswer("6222=2512A99622"),
         "", "", MIREQ_OK, "6222=2512", "99622", {kReset, kSel23, kStart}},
      {"both tracks without marker change nothing", 23, ReadAnswer("62222512"),
         "x", "y", MIREQ_OK, "x", "y", {kReset, kSel23, kStart}},
      {"track 3 drops the marker", 3, ReadAnswer("A0123"),
         "", "", MIREQ_OK, "", "0123", {kReset, kSel3, kStart}},
      {"track 2 appends to the caller's text", 2, ReadAnswer("456"),
         "123", "", MIREQ_OK, "123456", "", {kReset, kSel2, kStart}},
      {"head reports a failed read", 2, ReadAnswer("456", 'q'),
         "", "", MIREQ_E_OPEN_PORT_FAILED, "", "", {kReset, kSel2, kStart, kReset}},
      {"no swipe", 23, std::nullopt,
         "k", "", MIREQ_E_REPLY_TIMEOUT, "k", "", {kReset, kSel23, kStart, kReset}},
      {"answer longer than its buffer", 2, ReadAnswer(long_text),
         "", "", MIREQ_E_MESSAGE_TOO_LONG, "", "", {kReset, kSel2, kStart, kReset}},
      {"five status bytes", 2, Cat({{0x1B, 's', '1', '?', 0x1B}, B("abcdp")}),
         "", "", MIREQ_E_MESSAGE_TOO_LONG, "", "", {kReset, kSel2, kStart, kReset}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLine line;
    // ESC 'T' ']' and ESC 'B' ']' take no answer slot of the fake line (three bytes, ESC first).
    if (c.track_select == 2) line.replies.push_back(std::nullopt);
    // The replies must line up with the writes. This silent slot goes to the reset, or to the
    // selection when track 2 has already used one for the reset; the answer then meets the start
    // command.
    line.replies.push_back(std::nullopt);
    line.replies.push_back(c.answer);
    Buffers b(c.before2, c.before3);
    const std::int64_t start = line.now();
    EXPECT_EQ(EscapeReadTracks({line, 3, 9600}, c.track_select, b.t2.data(), b.t3.data(), 4),
              c.result);
    EXPECT_EQ(std::string(b.t2.data()), c.after2);
    EXPECT_EQ(std::string(b.t3.data()), c.after3);
    EXPECT_THAT(line.writes, ElementsAreArray(c.writes));
    if (c.result == MIREQ_E_REPLY_TIMEOUT) {
      // The wait is given in seconds and the fake clock counts milliseconds, so a wait of 4 has to
      // end at exactly 4000.
      EXPECT_EQ(line.now() - start, 4000);
    }
  }
}

// A selection other than 2, 3 or 23 is not an error. The head is reset before and after, but no
// selection or start is sent, and the caller's text stays.
TEST(EscapeRead, OtherTrackSelectResetsTwiceAndReturnsZero) {
  FakeLine line;
  Buffers b("keep", "");
  EXPECT_EQ(EscapeReadTracks({line, 3, 9600}, 5, b.t2.data(), b.t3.data(), 4), MIREQ_OK);
  EXPECT_THAT(line.writes, ElementsAre(kReset, kReset));
  EXPECT_EQ(std::string(b.t2.data()), "keep");
}

TEST(EscapeRead, OpensTheLineOnDemandAndPassesOpenFailuresOn) {
  FakeLine line;
  line.open = false;
  // The slots serve the reset, the selection and the start command, in that order.
  line.replies = {std::nullopt, std::nullopt, ReadAnswer("1")};
  Buffers b("", "");
  EXPECT_EQ(EscapeReadTracks({line, 7, 115200}, 2, b.t2.data(), b.t3.data(), 4), MIREQ_OK);
  // The port number and speed reach the open call unchanged, and the line is opened just once for
  // the whole sequence.
  EXPECT_THAT(line.opens, ElementsAre(std::pair{7, 115200}));

  FakeLine closed;
  closed.open = false;
  closed.open_result = MIREQ_E_BAD_PORT_NUMBER;
  // The open result is returned as it is, and nothing is written to a line that didn't open.
  EXPECT_EQ(EscapeReadTracks({closed, -1, -1}, 2, b.t2.data(), b.t3.data(), 4),
            MIREQ_E_BAD_PORT_NUMBER);
  EXPECT_TRUE(closed.writes.empty());
}

// A missing track 3 buffer is refused both for 23 and for 3 alone. Not even the first reset goes
// out, so the head is left as it was.
TEST(EscapeRead, NullBufferIsRefusedBeforeSending) {
  FakeLine line;
  std::array<char, 1024> t2{};
  EXPECT_EQ(EscapeReadTracks({line, 3, 9600}, 23, t2.data(), nullptr, 4), MIREQ_E_NULL_POINTER);
  EXPECT_EQ(EscapeReadTracks({line, 3, 9600}, 3, t2.data(), nullptr, 4), MIREQ_E_NULL_POINTER);
  EXPECT_TRUE(line.writes.empty());
}

// One write and its outcome. A track given as null or as an empty string counts as absent, and the
// cases use both forms.
struct WriteCase {
  const char* name;
  int track_select;
  const char* t2;
  const char* t3;
  std::optional<ByteVec> status;
  Result result;
  std::vector<ByteVec> writes;
};

TEST(EscapeWrite, SequencesAndResults) {
  const ByteVec end = {0x1D, 0x1B, '\\'};
  // A written track is framed by ESC 't' in front and these three end bytes behind. Track 3
  // carries a leading 'A' even when it is written alone, and that marker also separates the tracks
  // when both are sent in one frame.
  const ByteVec w2 = Cat({{0x1B, 't'}, B("6222=25"), end});
  const ByteVec w3 = Cat({{0x1B, 't'}, B("A996222"), end});
  const ByteVec w23 = Cat({{0x1B, 't'}, B("6222=25A996222"), end});
  // The status may be three or four bytes long; what decides is the final 'p' or 'q'.
  const ByteVec status3p = {0x1B, '0', 'p'};
  const ByteVec status3q = {0x1B, '0', 'q'};
  const ByteVec status4p = {0x1B, '0', '0', 'p'};
  // clang-format off
  const WriteCase cases[] = {
      // name, track select, track 2, track 3, the head's status, result, what was written
      {"track 2 with a three-byte status", 2, "6222=25", "", status3p,
         MIREQ_OK, {kReset, w2, kStart}},
      {"track 3 with a four-byte status", 3, nullptr, "996222", status4p,
         MIREQ_OK, {kReset, w3, kStart}},
      {"both", 23, "6222=25", "996222", status4p,
         MIREQ_OK, {kReset, w23, kStart}},
      {"23 with only track 3 writes it alone", 23, "", "996222", status4p,
         MIREQ_OK, {kReset, w3, kStart}},
      {"not confirmed", 2, "6222=25", "", status3q,
         MIREQ_E_STRIPE_NOT_CONFIRMED, {kReset, w2, kStart}},
      {"no status", 3, "", "996222", std::nullopt,
         MIREQ_E_REPLY_TIMEOUT, {kReset, w3, kStart, kReset}},
      {"status cut short", 3, "", "996222", ByteVec{0x1B, 'p'},
         MIREQ_E_REPLY_TIMEOUT, {kReset, w3, kStart, kReset}},
      {"both empty, whatever the selection", 9, "", nullptr, std::nullopt,
         MIREQ_E_INVALID_INPUT, {kReset}},
      {"track 2 selected, only track 3 given", 2, nullptr, "996222", std::nullopt,
         MIREQ_E_STRIPE_DATA_EMPTY, {kReset}},
      {"other selection only resets", 4, "1", "2", std::nullopt,
         MIREQ_OK, {kReset}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLine line;
    // The reset and the track data get no answer, and the status answers the start command. Cases
    // that end earlier leave the remaining slots unused.
    line.replies = {std::nullopt, std::nullopt, c.status};
    EXPECT_EQ(EscapeWriteTracks({line, 3, 9600}, c.track_select, c.t2, c.t3, 2), c.result);
    // A missing or shortened status is followed by another reset, whereas a complete one ending in
    // 'q' is not. Empty input is found only after the first reset, so that reset is still in the
    // list.
    EXPECT_THAT(line.writes, ElementsAreArray(c.writes));
  }
}

// The line starts closed, so the empty list of opens shows that the length is judged even before
// the line is opened, unlike the check for empty data.
TEST(EscapeWrite, OverLongDataIsRefusedBeforeAnythingIsSent) {
  FakeLine line;
  line.open = false;
  const std::string t2(1020, '2');
  EXPECT_EQ(EscapeWriteTracks({line, 3, 9600}, 2, t2.c_str(), nullptr, 2),
            MIREQ_E_WRITE_DATA_TOO_LONG);
  EXPECT_TRUE(line.opens.empty());
  EXPECT_TRUE(line.writes.empty());
}

}  // namespace
}  // namespace mireq::cardops
