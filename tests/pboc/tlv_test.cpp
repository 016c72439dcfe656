/*
 * Checks the tag search, the two kinds of data object list, the log format and the record template
 * walk, first against tables of hand-written bytes and then against prefixes and random input. A
 * table test turns each row into bytes, calls one parser and compares the result code and whatever
 * the parser stored, often after failures as well. The walk delivers its objects to a
 * RecordingSink, which copies them and can be told to fail on one tag. The last two tests place
 * their input in an ExactBuffer and need the address sanitizer to notice a read past the end;
 * without it they check only results and bounds.
 */
#include "pboc/tlv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pboc/hex.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using testing::Cat;
using ::testing::ElementsAreArray;
using testing::Hex;

// A copy of bytes in a heap block of exactly their size, so that a read one past the end is an
// error the address sanitizer reports.
class ExactBuffer {
 public:
  // Takes the first n bytes, so n must not be larger than bytes.size(). For n = 0 one byte is
  // allocated, but the span still has size 0.
  explicit ExactBuffer(const ByteVec& bytes, std::size_t n)
      : data_(new std::uint8_t[n == 0 ? 1 : n]), size_(n) {
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), data_.get());
  }
  // The span points into the heap block and is valid only while this object lives.
  Bytes span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// Owns a copy of the value, so it can be compared after the record is gone. The defaulted == lets
// EXPECT_EQ compare whole vectors of objects.
struct Recorded {
  Tag tag;
  ByteVec value;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};

// Records every object; fails on one chosen tag.
class RecordingSink final : public DataObjectSink {
 public:
  // Records before it decides, so the object that fails is also in taken.
  Result Take(Tag tag, Bytes value) override {
    taken.push_back({tag, ByteVec(value.begin(), value.end())});
    return tag == fail_on ? fail_with : MIREQ_OK;
  }
  std::vector<Recorded> taken;
  // Setting a tag alone has no effect: fail_with must also be changed, since its default is
  // MIREQ_OK.
  Tag fail_on = 0xFFFF;
  Result fail_with = MIREQ_OK;
};

// ---------------------------------------------------------------------------------------------
// Tag search

struct FindCase {
  const char* rule;
  std::string data;
  Tag tag;
  Result result;
  // Compared only when the result is MIREQ_OK.
  std::string value;
};

// The search goes through the bytes without following the object structure. In 80 0E 9F 36 02 00
// 07 the tag is found inside the value of 80. In 84 7F 00 84 01 AA the first 84 claims 127 bytes,
// so the search moves on and takes the second one.
TEST(FindTag, FindsTheFirstOccurrenceWhoseValueFits) {
  const FindCase cases[] = {
      {"one-byte tag at the start", "5A 03 62 12 34", 0x5A, MIREQ_OK, "621234"},
      {"bytes of the tag inside another value come first", "80 0E 9F 36 02 00 07 11 22 33", 0x9F36,
       MIREQ_OK, "0007"},
      {"two-byte tag needs both bytes", "9F 03 01 AA 9F 02 02 BB CC", 0x9F02, MIREQ_OK, "BBCC"},
      {"empty value", "9F 4D 00", 0x9F4D, MIREQ_OK, ""},
      {"value ends exactly at the end", "91 02 11 22", 0x91, MIREQ_OK, "1122"},
      {"an occurrence whose length points past the end is passed over", "84 7F 00 84 01 AA", 0x84,
       MIREQ_OK, "AA"},
      {"missing", "5A 01 00", 0x57, MIREQ_E_DATA_NOT_FOUND, ""},
      {"tag as the last byte has no length", "01 02 5A", 0x5A, MIREQ_E_DATA_NOT_FOUND, ""},
      {"first byte of a two-byte tag at the end", "00 9F", 0x9F36, MIREQ_E_DATA_NOT_FOUND, ""},
      {"length past the end", "5A 08 62 12", 0x5A, MIREQ_E_DATA_NOT_FOUND, ""},
      {"empty data", "", 0x80, MIREQ_E_DATA_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The found value is a view into the data, so the bytes need a name that outlives the call.
    const ByteVec data = Hex(c.data);
    Bytes value;
    ASSERT_EQ(FindTag(data, c.tag, value), c.result);
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(ByteVec(value.begin(), value.end()), Hex(c.value));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Data object lists

struct DolCase {
  const char* rule;
  std::string dol;
  Result result;
  // Compared for failing rows too, where it is empty: a list that breaks off leaves no pairs
  // behind.
  std::vector<DolEntry> pairs;
};

// Under these rules one 0x81 before a length is skipped, and only one: 9F02 81 06 gives length 6,
// while 9F4E 81 81 gives 0x81, which is 129. A length of 0xFF is refused in either position.
TEST(CardRiskDol, ReadsPairsByTheCardRiskRules) {
  const DolCase cases[] = {
      {"eight pairs in order",
       "9F02 06 9F03 06 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04",
       MIREQ_OK,
       {{0x9F02, 6},
        {0x9F03, 6},
        {0x9F1A, 2},
        {0x95, 5},
        {0x5F2A, 2},
        {0x9A, 3},
        {0x9C, 1},
        {0x9F37, 4}}},
      {"0x81 before the length is skipped", "9F02 81 06", MIREQ_OK, {{0x9F02, 6}}},
      {"0x81 as length after 0x81", "9F4E 81 81", MIREQ_OK, {{0x9F4E, 0x81}}},
      {"empty", "", MIREQ_OK, {}},
      {"length 0xFF", "9F02 06 9F03 FF", MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"length 0xFF after 0x81", "9F03 81 FF", MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"second tag byte missing", "9F02 06 9F", MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"length missing", "95", MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"length missing after 0x81", "9F02 81", MIREQ_E_RECORD_FORMAT_WRONG, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    DolList list;
    ASSERT_EQ(ParseCardRiskDol(Hex(c.dol), list), c.result);
    // For 9F02 06 9F03 FF the first pair is good, yet the list must stay empty.
    EXPECT_THAT(list.entries(), ElementsAreArray(c.pairs));
  }
}

// Parsing adds to the list instead of replacing it, so several calls share the limit of 20. 15 + 6
// = 21 is refused as a whole, without keeping the five that would fit; 15 + 5 = 20 is accepted.
// Repeated tags count as separate pairs.
TEST(CardRiskDol, MoreThanTwentyPairsAreRefusedAndTheListKeptAsItWas) {
  ByteVec fifteen;
  for (int i = 0; i < 15; ++i) fifteen.insert(fifteen.end(), {0x9C, 0x01});
  ByteVec six;
  for (int i = 0; i < 6; ++i) six.insert(six.end(), {0x9F, 0x37, 0x04});

  DolList list;
  ASSERT_EQ(ParseCardRiskDol(fifteen, list), MIREQ_OK);
  EXPECT_EQ(ParseCardRiskDol(six, list), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(list.size(), 15u);

  // Five pairs of three bytes each are the first 15 bytes of six.
  ByteVec five(six.begin(), six.begin() + 15);
  ASSERT_EQ(ParseCardRiskDol(five, list), MIREQ_OK);
  EXPECT_EQ(list.size(), kMaxDolPairs);
  EXPECT_EQ(list.entries().back(), (DolEntry{0x9F37, 4}));
}

// Here 0x81 and 0xFF are ordinary lengths, 129 and 255, unlike under the card risk rules. Each
// read moves pos past one pair, from 0 to 3 to 6.
TEST(PlainDol, TakesTheByteAfterTheTagAsLength) {
  const ByteVec dol = Hex("9F37 81 9F66 FF");
  std::size_t pos = 0;
  DolEntry entry;
  ASSERT_EQ(ReadDolEntry(dol, pos, DolRules::kPlain, entry), MIREQ_OK);
  EXPECT_EQ(entry, (DolEntry{0x9F37, 0x81}));
  ASSERT_EQ(ReadDolEntry(dol, pos, DolRules::kPlain, entry), MIREQ_OK);
  EXPECT_EQ(entry, (DolEntry{0x9F66, 0xFF}));
  EXPECT_EQ(pos, dol.size());
  // At the end of the list a read is an error and leaves pos alone, so a loop over the pairs has
  // to stop when pos reaches the size.
  EXPECT_EQ(ReadDolEntry(dol, pos, DolRules::kPlain, entry), MIREQ_E_RECORD_FORMAT_WRONG);
  EXPECT_EQ(pos, dol.size());
}

struct LogFormatCase {
  const char* rule;
  ByteVec value;
  Result result;
  std::size_t count;
  // The sum of the lengths in all pairs, which is 0 when parsing fails.
  std::size_t total;
};

// Lengths are bytes in hex, so 9F4E14 asks for 20. The first row adds up to 3 + 3 + 6 + 6 + 2 + 2
// + 20 + 1 + 2 = 45. Fifteen pairs are the limit; the sixteenth makes the whole format fail.
TEST(LogFormat, ParsesPairsAndTheirLengthSum) {
  const LogFormatCase cases[] = {
      {"transaction log format", Hex("9A03 9F2103 9F0206 9F0306 9F1A02 5F2A02 9F4E14 9C01 9F3602"),
       MIREQ_OK, 9, 45},
      {"load log format", Hex("9A03 9F2103 9F1A02 5F2A02 9F4E14 9F3602"), MIREQ_OK, 6, 32},
      {"empty", {}, MIREQ_OK, 0, 0},
      {"fifteen pairs", ByteVec(15 * 2, 0x01), MIREQ_OK, 15, 15},
      {"sixteen pairs", ByteVec(16 * 2, 0x01), MIREQ_E_BUFFER_TOO_SMALL, 0, 0},
      {"cut after a tag", Hex("9A03 9F21"), MIREQ_E_RECORD_FORMAT_WRONG, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    LogFormat format;
    // The parser has to clear this on every path, including the failing rows and the empty value,
    // or a caller would use old pairs.
    format.count = 3;  // left over from an earlier read
    ASSERT_EQ(ParseLogFormat(c.value, format), c.result);
    EXPECT_EQ(format.count, c.count);
    EXPECT_EQ(format.total_length, c.total);
  }
}

// The order has to survive parsing, because a pair carries only a tag and a length and no position
// of its own.
TEST(LogFormat, KeepsTheOrderOfTheCard) {
  LogFormat format;
  ASSERT_EQ(ParseLogFormat(Hex("9A03 9F2103 9F1A02 5F2A02 9F4E14 9F3602"), format), MIREQ_OK);
  const DolEntry expected[] = {{0x9A, 3},   {0x9F21, 3},  {0x9F1A, 2},
                               {0x5F2A, 2}, {0x9F4E, 20}, {0x9F36, 2}};
  EXPECT_THAT(format.pairs(), ElementsAreArray(expected));
}

// ---------------------------------------------------------------------------------------------
// Record template walk

struct WalkCase {
  const char* rule;
  ByteVec record;
  Result result;
  // Includes objects delivered before an error, so a failing row can still list some.
  std::vector<Recorded> objects;
};

ByteVec LongRecord() {
  // 70 81 A0: 160 bytes of content, two objects of 80 bytes each.
  ByteVec first = Cat({Hex("9F1F 4D"), ByteVec(77, 0x31)});
  // The 81 takes one more byte of header than in the first object, so the value is one byte
  // shorter: 4 + 76 = 80 against 3 + 77 = 80.
  ByteVec second = Cat({Hex("5F20 81 4C"), ByteVec(76, 0x41)});
  return Cat({Hex("70 81 A0"), first, second});
}

// Objects are bounded by the template, not by the record: in 70 04 5A 05 11 22 33 44 55 all five
// value bytes are present, but the template ends after two of them, so the walk fails. Bytes
// behind the template, such as 90 00, are ignored. Nested objects are not opened.
TEST(RecordTemplate, WalksTheObjectsOfTheTemplate) {
  const WalkCase cases[] = {
      {"simple record",
       Hex("70 0B 5A 03 62 12 34 5F24 03 30 12 31"),
       MIREQ_OK,
       {{0x5A, Hex("621234")}, {0x5F24, Hex("301231")}}},
      {"70 81 A0 has 160 bytes of content",
       LongRecord(),
       MIREQ_OK,
       {{0x9F1F, ByteVec(77, 0x31)}, {0x5F20, ByteVec(76, 0x41)}}},
      {"object length after 0x81", Hex("70 05 9F02 81 01 AA"), MIREQ_OK, {{0x9F02, Hex("AA")}}},
      {"constructed objects are handed over whole",
       Hex("70 0A A5 08 50 06 41 42 43 44 45 46"),
       MIREQ_OK,
       {{0xA5, Hex("50 06 41 42 43 44 45 46")}}},
      {"bytes after the template are not read",
       Hex("70 04 5F34 01 01 90 00"),
       MIREQ_OK,
       {{0x5F34, Hex("01")}}},
      {"empty template", Hex("70 00"), MIREQ_OK, {}},
      {"format 2 template is not a record",
       Hex("77 04 5F34 01 01"),
       MIREQ_E_RECORD_FORMAT_WRONG,
       {}},
      {"empty answer", {}, MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"no length", Hex("70"), MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"no length after 0x81", Hex("70 81"), MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"template longer than the record", Hex("70 05 5A 08 62"), MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"object longer than the template",
       Hex("70 04 5A 05 11 22 33 44 55"),
       MIREQ_E_RECORD_FORMAT_WRONG,
       {}},
      {"object length 0xFF", Hex("70 03 8C FF 00"), MIREQ_E_RECORD_FORMAT_WRONG, {}},
      {"object cut after its tag",
       Hex("70 05 5F34 01 01 9F"),
       MIREQ_E_RECORD_FORMAT_WRONG,
       {{0x5F34, Hex("01")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    RecordingSink sink;
    std::size_t count = 0;
    ASSERT_EQ(WalkRecordTemplate(c.record, count, sink), c.result);
    EXPECT_EQ(sink.taken, c.objects);
    // The count rises by one for each object handed over, also when the walk fails later.
    EXPECT_EQ(count, c.objects.size());
  }
}

// The template holds two objects of four bytes each. The sink refuses 8C, so 5F34 must never reach
// it, and the sink's own code is what the caller gets.
TEST(RecordTemplate, TheFirstFailingObjectEndsTheWalkWithItsResult) {
  RecordingSink sink;
  sink.fail_on = 0x8C;
  sink.fail_with = MIREQ_E_RECORD_FORMAT_WRONG;
  std::size_t count = 0;
  const ByteVec record = Hex("70 08 8C 02 9F 02 5F34 01 01");
  EXPECT_EQ(WalkRecordTemplate(record, count, sink), MIREQ_E_RECORD_FORMAT_WRONG);
  ASSERT_EQ(sink.taken.size(), 1u);
  EXPECT_EQ(sink.taken[0].tag, 0x8C);
}

// The count carries on from record to record, so the limit applies to a whole read. Starting at
// 253, the three objects are numbers 254, 255 and 256; the last is still delivered, then the walk
// reports the overflow with the count at 256.
TEST(RecordTemplate, TheObjectNumber256IsHandedOverThenTheWalkEnds) {
  RecordingSink sink;
  std::size_t count = kMaxDataObjects - 2;  // earlier records of the same read
  const ByteVec record = Hex("70 0C 5F34 01 01 5F34 01 02 5F34 01 03");
  EXPECT_EQ(WalkRecordTemplate(record, count, sink), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(sink.taken.size(), 3u);
  EXPECT_EQ(count, kMaxDataObjects + 1);

  // Starting one lower, the same record ends exactly at the limit of 255 and is accepted.
  RecordingSink exact;
  std::size_t up_to_limit = kMaxDataObjects - 3;
  EXPECT_EQ(WalkRecordTemplate(record, up_to_limit, exact), MIREQ_OK);
  EXPECT_EQ(up_to_limit, kMaxDataObjects);
}

// ---------------------------------------------------------------------------------------------
// Every prefix of every input, in a buffer of exactly its size: a walker that reads one byte too
// far is caught by the sanitizers, and every prefix gets a defined result.

TEST(TlvPrefixes, EveryPrefixIsReadInsideItsBuffer) {
  // Each input suits one or two of the parsers, but all four run on each, so they also meet data
  // of the wrong kind.
  const std::vector<ByteVec> inputs = {
      LongRecord(),
      Hex("70 0B 5A 03 62 12 34 5F24 03 30 12 31"),
      Hex("70 0E 8C 0C 9F02 81 06 9F03 06 9F1A 02 95 05"),
      Hex("9F02 06 9F03 06 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04"),
      Hex("9A03 9F2103 9F0206 9F0306 9F1A02 5F2A02 9F4E14 9C01 9F3602"),
      Hex("6F 10 84 05 A0 00 00 03 33 A5 07 50 05 50 42 4F 43 31"),
  };
  for (const auto& input : inputs) {
    for (std::size_t n = 0; n <= input.size(); ++n) {
      SCOPED_TRACE(n);
      const ExactBuffer buffer(input, n);
      Bytes value;
      const Result found = FindTag(buffer.span(), 0x9F03, value);
      EXPECT_TRUE(found == MIREQ_OK || found == MIREQ_E_DATA_NOT_FOUND);
      if (found == MIREQ_OK) {
        // The whole value has to lie inside the prefix, not just its first byte.
        EXPECT_LE(value.data() + value.size(), buffer.span().data() + n);
      }

      DolList list;
      const Result dol = ParseCardRiskDol(buffer.span(), list);
      // Too many pairs is a possible result here: read as a list, the long record holds far more
      // than 20.
      EXPECT_TRUE(dol == MIREQ_OK || dol == MIREQ_E_RECORD_FORMAT_WRONG ||
                  dol == MIREQ_E_BUFFER_TOO_SMALL);

      LogFormat format;
      const Result log = ParseLogFormat(buffer.span(), format);
      EXPECT_TRUE(log == MIREQ_OK || log == MIREQ_E_RECORD_FORMAT_WRONG ||
                  log == MIREQ_E_BUFFER_TOO_SMALL);

      RecordingSink sink;
      std::size_t count = 0;
      const Result walk = WalkRecordTemplate(buffer.span(), count, sink);
      // The object limit cannot be reached: the count starts at 0 and the longest input has 163
      // bytes, too few for 256 objects.
      EXPECT_TRUE(walk == MIREQ_OK || walk == MIREQ_E_RECORD_FORMAT_WRONG);
      for (const auto& object : sink.taken) EXPECT_LE(object.value.size(), n);
    }
  }
}

// Random bytes through every tool: no input makes one of them read outside its span or stall.
TEST(TlvPrefixes, RandomInputsGiveDefinedResults) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  // Bytes with a meaning to the parsers, such as the template tag 70, the length prefix 81, the
  // refused length FF and the first bytes of two-byte tags. Purely random input would seldom
  // combine them.
  const std::uint8_t favourites[] = {0x70, 0x81, 0xFF, 0x9F, 0x5F, 0x00, 0x8C};
  for (int round = 0; round < 4000; ++round) {
    ByteVec input(static_cast<std::size_t>(length(random)));
    for (auto& b : input) {
      const int pick = byte(random);
      // 64 of the 256 picks, one in four, choose a favourite; the others are used as they are.
      b = pick < 64 ? favourites[pick % 7] : static_cast<std::uint8_t>(pick);
    }
    // Without a leading 70 the walk ends at its first check, so every second round gets one to
    // reach the object loop.
    if (!input.empty() && round % 2 == 0) input[0] = 0x70;
    const ExactBuffer buffer(input, input.size());
    Bytes value;
    (void)FindTag(buffer.span(), 0x9F36, value);
    DolList list;
    (void)ParseCardRiskDol(buffer.span(), list);
    LogFormat format;
    (void)ParseLogFormat(buffer.span(), format);
    RecordingSink sink;
    std::size_t count = 0;
    const Result walk = WalkRecordTemplate(buffer.span(), count, sink);
    // Each object uses up at least one byte of input, so more objects than bytes would mean that
    // the walk had stopped moving forward.
    EXPECT_LE(sink.taken.size(), input.size());
    EXPECT_TRUE(walk == MIREQ_OK || walk == MIREQ_E_RECORD_FORMAT_WRONG);
  }
}

}  // namespace
}  // namespace mireq::pboc
