/*
 * Tests the conversion between magnetic stripe tracks and reader bytes for two protocols, an
 * escape protocol and framed commands. For the escape protocol, a track selection of 2, 3 or 23
 * picks the read sequence, decides how a reply is split into the caller's track buffers, and
 * shapes the write command; an 'A' marks where track 3 begins. For framed commands, length bytes
 * take the place of the marker in both directions. The tests also pin down size limits and what
 * stays untouched after a refusal.
 */
#include "cardops/magstripe_codec.h"
#include "support/bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace mireq::cardops {
namespace {

using testing::ByteVec;
using ::testing::ElementsAreArray;

using testing::B;
using testing::Cat;

// A caller's 1024-byte track buffer holding some text.
struct TrackBuffer {
  // Zero-filled, so any text shorter than the buffer is already terminated. Appending depends on
  // this, since it looks for the end of the present text.
  std::array<char, kTrack23BufferSize> bytes{};
  explicit TrackBuffer(std::string_view text = {}) { text.copy(bytes.data(), text.size()); }
  std::string text() const { return std::string(bytes.data()); }
};

// ---------------------------------------------------------------------------------------------
// Escape protocol

TEST(EscapeSelect, EachTrackSelectionHasItsSequenceAndOthersNone) {
  EXPECT_THAT(ReadSelectSequence(2), ElementsAreArray(ByteVec{0x1B, ']'}));
  EXPECT_THAT(ReadSelectSequence(3), ElementsAreArray(ByteVec{0x1B, 'T', ']'}));
  EXPECT_THAT(ReadSelectSequence(23), ElementsAreArray(ByteVec{0x1B, 'B', ']'}));
  // Near misses such as 32 and -23 must give an empty sequence and not fall back to one of the
  // valid selections.
  for (int other : {0, 1, 4, 5, 32, -23}) EXPECT_TRUE(ReadSelectSequence(other).empty()) << other;
}

struct AppendCase {
  const char* name;
  std::int32_t track_select;
  std::string reply;
  std::string before2, before3;
  std::string after2, after3;
};

TEST(EscapeAppend, AddsTheSelectedTracksToTheTextAlreadyThere) {
  // For selection 3 the first byte is dropped without checking that it is the marker. For 23 the
  // first 'A' splits the reply and later ones belong to track 3, so 12=34A5A6 gives 12=34 and 5A6.
  // With no marker at all, neither buffer changes, yet the call still succeeds.
  const AppendCase cases[] = {
      {"track 2 takes the whole reply", 2, "6222020012345678=2512", "", "x",
       "6222020012345678=2512", "x"},
      {"track 2 appends", 2, "99", "11", "", "1199", ""},
      {"track 3 drops the marker", 3, "A0123456789", "", "", "", "0123456789"},
      {"track 3 drops whatever byte comes first", 3, "90123", "", "", "", "0123"},
      {"track 3 appends", 3, "A55", "", "44", "", "4455"},
      {"both split at the first marker", 23, "12=34A5A6", "", "", "12=34", "5A6"},
      {"both append", 23, "2A3", "22", "33", "222", "333"},
      {"both without marker leave the buffers", 23, "123456", "keep2", "keep3", "keep2", "keep3"},
      {"both with an empty track 2", 23, "A777", "", "", "", "777"},
      {"other selections change nothing", 5, "A777", "k", "k", "k", "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffers start with text because a read adds to what is there. A caller that wants just
    // the new tracks has to empty its buffers first.
    TrackBuffer t2(c.before2), t3(c.before3);
    const ByteVec reply = B(c.reply);
    ASSERT_EQ(AppendEscapeTracks(c.track_select, reply, t2.bytes.data(), t3.bytes.data()),
              MIREQ_OK);
    EXPECT_EQ(t2.text(), c.after2);
    EXPECT_EQ(t3.text(), c.after3);
  }
}

TEST(EscapeAppend, JoinedTextThatWouldNotFitIsRefusedAndNothingIsWritten) {
  // 1023 characters and the zero fill the buffer exactly.
  TrackBuffer full2(std::string(1000, '2'));
  TrackBuffer t3("3");
  const ByteVec fits = B(std::string(23, 'x') + "A" + "y");
  EXPECT_EQ(AppendEscapeTracks(23, fits, full2.bytes.data(), t3.bytes.data()), MIREQ_OK);
  EXPECT_EQ(full2.text().size(), 1023u);
  EXPECT_EQ(t3.text(), "3y");

  TrackBuffer t2(std::string(1000, '2'));
  TrackBuffer untouched3("3");
  // One character more than above: 1000 + 24 = 1024 leaves no room for the terminating zero.
  const ByteVec too_long = B(std::string(24, 'x') + "A" + "y");
  EXPECT_EQ(AppendEscapeTracks(23, too_long, t2.bytes.data(), untouched3.bytes.data()),
            MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(t2.text(), std::string(1000, '2'));
  // Track 3 would have fitted. It stays as it was because both lengths are checked before either
  // buffer is written.
  EXPECT_EQ(untouched3.text(), "3");
}

TEST(EscapeAppend, BufferWithoutTerminatedTextIsRefused) {
  std::array<char, kTrack23BufferSize> garbage;
  garbage.fill('g');
  // With no zero in the 1024 bytes there is no end of text to append to, and the search has to
  // stop at the buffer's end. The null track 3 buffer plays no part for selection 2.
  EXPECT_EQ(AppendEscapeTracks(2, B("1"), garbage.data(), nullptr), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(garbage.back(), 'g');
}

TEST(EscapeAppend, NullBufferTheSelectionFillsIsRefused) {
  TrackBuffer t2;
  EXPECT_EQ(AppendEscapeTracks(23, B("1A2"), t2.bytes.data(), nullptr), MIREQ_E_NULL_POINTER);
  // The track 2 buffer was usable but got nothing, so the null check covers both buffers before
  // the first copy.
  EXPECT_EQ(t2.text(), "");
  EXPECT_EQ(AppendEscapeTracks(2, B("1"), t2.bytes.data(), nullptr), MIREQ_OK);
}

struct WriteCase {
  const char* name;
  std::int32_t track_select;
  const char* track2;
  const char* track3;
  Result result;
  ByteVec command;
  std::size_t status_length;
};

TEST(EscapeWrite, BuildsTheCommandOfTheSelection) {
  const ByteVec begin = {0x1B, 't'};
  const ByteVec end = {0x1D, 0x1B, '\\'};
  // Empty and null texts count the same. Having no text at all is refused before the selection is
  // looked at, hence the error for 7, while an unknown selection with text succeeds with an empty
  // command. The expected status length is 4 when the command contains the track 3 marker and 3
  // when it holds track 2 alone.
  const WriteCase cases[] = {
      {"track 2", 2, "1234", "", MIREQ_OK, Cat({begin, B("1234"), end}), 3},
      {"track 2 ignores track 3", 2, "1234", "99", MIREQ_OK, Cat({begin, B("1234"), end}), 3},
      {"track 3 carries the marker", 3, nullptr, "5678", MIREQ_OK, Cat({begin, B("A5678"), end}),
       4},
      {"both", 23, "12", "34", MIREQ_OK, Cat({begin, B("12A34"), end}), 4},
      {"both with only track 2", 23, "12", "", MIREQ_OK, Cat({begin, B("12"), end}), 3},
      {"both with only track 3", 23, nullptr, "34", MIREQ_OK, Cat({begin, B("A34"), end}), 4},
      {"both empty, even for a bad selection", 7, "", nullptr, MIREQ_E_INVALID_INPUT, {}, 0},
      {"both missing", 23, nullptr, nullptr, MIREQ_E_INVALID_INPUT, {}, 0},
      {"track 2 selected but only track 3 given", 2, "", "34", MIREQ_E_STRIPE_DATA_EMPTY, {}, 0},
      {"track 3 selected but only track 2 given",
       3,
       "12",
       nullptr,
       MIREQ_E_STRIPE_DATA_EMPTY,
       {},
       0},
      {"other selection sends nothing", 5, "12", "34", MIREQ_OK, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, kEscapeWriteBufferSize> out{};
    // The starting value 99 shows that both lengths are really set, including to 0 when the
    // selection sends nothing.
    std::size_t length = 99;
    std::size_t status_length = 99;
    ASSERT_EQ(BuildEscapeWrite(c.track_select, c.track2, c.track3, out, length, status_length),
              c.result);
    if (c.result != MIREQ_OK) continue;
    EXPECT_EQ(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), c.command);
    EXPECT_EQ(status_length, c.status_length);
  }
}

TEST(EscapeWrite, CommandMustFitItsBuffer) {
  std::array<std::uint8_t, kEscapeWriteBufferSize> out{};
  std::size_t length = 0;
  std::size_t status_length = 0;
  // 1024 = 2 + 1019 + 3 for track 2 alone; 2 + 509 + 1 + 509 + 3 for both.
  const std::string t2_fits(1019, '2');
  const std::string t2_over(1020, '2');
  EXPECT_EQ(BuildEscapeWrite(2, t2_fits.c_str(), nullptr, out, length, status_length), MIREQ_OK);
  EXPECT_EQ(length, 1024u);
  EXPECT_EQ(BuildEscapeWrite(2, t2_over.c_str(), nullptr, out, length, status_length),
            MIREQ_E_WRITE_DATA_TOO_LONG);
  const std::string half(509, '5');
  EXPECT_EQ(BuildEscapeWrite(23, half.c_str(), half.c_str(), out, length, status_length), MIREQ_OK);
  // One character more on track 3 makes 2 + 509 + 1 + 510 + 3 = 1025, a byte over the buffer.
  const std::string half_over(510, '5');
  EXPECT_EQ(BuildEscapeWrite(23, half.c_str(), half_over.c_str(), out, length, status_length),
            MIREQ_E_WRITE_DATA_TOO_LONG);
  // A long track that is not selected does not matter.
  const std::string huge(5000, '9');
  EXPECT_EQ(BuildEscapeWrite(2, "12", huge.c_str(), out, length, status_length), MIREQ_OK);
}

// ---------------------------------------------------------------------------------------------
// Framed commands

TEST(WriteBody, CarriesBothLengthsAndTexts) {
  std::array<std::uint8_t, kMaxHidBody> out{};
  std::size_t length = 0;
  ASSERT_EQ(BuildWriteBody("123", "45", out, length), MIREQ_OK);
  // After four fixed bytes come the two text lengths, then both texts with no separator, so the
  // lengths alone tell where the second begins. A null text is sent as length 0.
  EXPECT_EQ(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)),
            Cat({{0x32, 0x60, 0x06, 0x00, 3, 2}, B("12345")}));
  ASSERT_EQ(BuildWriteBody(nullptr, "45", out, length), MIREQ_OK);
  EXPECT_EQ(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)),
            Cat({{0x32, 0x60, 0x06, 0x00, 0, 2}, B("45")}));
}

TEST(WriteBody, RefusesEmptyAndOverLongTracksWithoutWriting) {
  std::array<std::uint8_t, kMaxHidBody> out{};
  std::size_t length = 0;
  EXPECT_EQ(BuildWriteBody("", nullptr, out, length), MIREQ_E_INVALID_INPUT);
  // A length travels in one byte, so 255 characters is the most a single track can have.
  const std::string max(255, '1');
  const std::string over(256, '1');
  const std::string room(502 - 255, '2');  // 6 + 255 + 247 = 508
  EXPECT_EQ(BuildWriteBody(max.c_str(), room.c_str(), out, length), MIREQ_OK);
  EXPECT_EQ(length, kMaxHidBody);
  // The earlier success filled the buffer. Overwriting it with 0xEE lets the last check prove that
  // none of the refused calls wrote to it.
  out.fill(0xEE);
  EXPECT_EQ(BuildWriteBody(over.c_str(), nullptr, out, length), MIREQ_E_WRITE_DATA_TOO_LONG);
  EXPECT_EQ(BuildWriteBody(nullptr, over.c_str(), out, length), MIREQ_E_WRITE_DATA_TOO_LONG);
  // Each fits its length byte, together not the frame.
  EXPECT_EQ(BuildWriteBody(max.c_str(), max.c_str(), out, length), MIREQ_E_WRITE_DATA_TOO_LONG);
  EXPECT_EQ(out[0], 0xEE);
}

struct BlockCase {
  const char* name;
  ByteVec data;
  bool exact;
  Result result;
  // The texts have defaults so that rows expecting an error can leave them out; they are not
  // compared in that case.
  std::string t1 = {}, t2 = {}, t3 = {};
};

TEST(TrackBlock, SplitsTheTracksAndRefusesLengthsThatDoNotAddUp) {
  const std::string t2_37(37, '2');
  // Three length bytes come first, then the texts back to back. With exact set, the total must
  // match: 3 + 37 = 40 bytes pass and 41 fail. Without it, extra bytes at the end are ignored, but
  // lengths that reach past the data are still refused. Three zero lengths are a valid block with
  // no text.
  const BlockCase cases[] = {
      {"three tracks", Cat({{2, 3, 1}, B("11222"), B("3")}), true, MIREQ_OK, "11", "222", "3"},
      {"L2 37 in 40 bytes", Cat({{0, 37, 0}, B(t2_37)}), true, MIREQ_OK, "", t2_37, ""},
      {"L2 37 in 41 bytes", Cat({{0, 37, 0}, B(t2_37), B("x")}), true, MIREQ_E_TRANSMISSION_ERROR},
      {"41 bytes are fine when not exact", Cat({{0, 37, 0}, B(t2_37), B("x")}), false, MIREQ_OK, "",
       t2_37, ""},
      {"lengths beyond the data", Cat({{0, 37, 0}, B("short")}), false, MIREQ_E_TRANSMISSION_ERROR},
      {"all 255", Cat({{255, 255, 255}, ByteVec(10, 'x')}), false, MIREQ_E_TRANSMISSION_ERROR},
      {"no length bytes", {0, 0}, false, MIREQ_E_TRANSMISSION_ERROR},
      {"empty", {}, true, MIREQ_E_TRANSMISSION_ERROR},
      {"no tracks", {0, 0, 0}, true, MIREQ_OK, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackBlock block;
    ASSERT_EQ(ParseTrackBlock(c.data, c.exact, block), c.result);
    // The track ranges have a meaning just for a successful parse, so refused rows stop here.
    if (c.result != MIREQ_OK) continue;
    EXPECT_EQ(std::string(block.track1.begin(), block.track1.end()), c.t1);
    EXPECT_EQ(std::string(block.track2.begin(), block.track2.end()), c.t2);
    EXPECT_EQ(std::string(block.track3.begin(), block.track3.end()), c.t3);
  }
}

TEST(CycleStatus, OnlyPairsZeroZeroAndZeroOneChangeTheStatus) {
  struct Case {
    std::array<std::uint8_t, 2> status;
    std::int32_t before, after;
  };
  // The pair 00 01 sets the status to 1 and 00 00 sets it to 0. Any other pair leaves the previous
  // value, so 6A 01 does not count as 1 although its second byte matches. Starting values such as
  // 7 and -5 would reveal an unwanted reset.
  const Case cases[] = {
      {{0x00, 0x01}, 0, 1}, {{0x00, 0x00}, 1, 0}, {{0x00, 0x02}, 7, 7},
      {{0x6A, 0x00}, 7, 7}, {{0x6A, 0x01}, 0, 0}, {{0xFF, 0xFF}, -5, -5},
  };
  for (const auto& c : cases) {
    std::int32_t status = c.before;
    ApplyCycleStatus(c.status, status);
    EXPECT_EQ(status, c.after) << int{c.status[0]} << " " << int{c.status[1]};
  }
}

}  // namespace
}  // namespace mireq::cardops
