// The ID module's pure pieces: command frames, the attempt policy on a fake clock, the reply
// layout, the SAM identity text and the serial number rules.
#include "idcard/id_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake_clock.h"

namespace mireq::idcard {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks the ID module without a device: building commands, repeating attempts, and cutting
// replies into card data or text. The attempt tests feed a plan from PlanAttempts into RunAttempts
// and count calls and pauses on a fake clock, so no real time passes. The reply tests build byte
// vectors by hand and compare both the result code and the output. Output buffers are filled with
// a marker first, which shows where a formatter wrote and that a refused reply leaves them alone.
TEST(IdModuleFrames, AreByteExact) {
  // A raw frame is 02, a two-byte body length with the high byte first, the body, the XOR of the
  // body bytes, and 03. Here the body is 32 50, so the length is 00 02 and the check byte is 32 ^
  // 50 = 62. The length is not part of the XOR.
  EXPECT_THAT(ReadCardFrame(false), ElementsAre(0x02, 0x00, 0x02, 0x32, 0x50, 0x62, 0x03));
  EXPECT_THAT(ReadCardFrame(true), ElementsAre(0x02, 0x00, 0x02, 0xD0, 0x07, 0xD7, 0x03));
  EXPECT_THAT(RawFrameOf(kSamIdentityBody), ElementsAre(0x02, 0x00, 0x02, 0x32, 0x51, 0x63, 0x03));
  EXPECT_THAT(RawFrameOf(kSerialNumberBody), ElementsAre(0x02, 0x00, 0x02, 0x32, 0x52, 0x60, 0x03));
  // The nibble form keeps 02 and 03 as single bytes and sends each byte between them as two, high
  // nibble first, each as 30 plus the nibble. The check byte 63 thus becomes 36 33, and the 7-byte
  // raw frame grows to 12.
  EXPECT_THAT(NibbleFrameOf(kSamIdentityBody),
              ElementsAre(0x02, 0x30, 0x30, 0x30, 0x32, 0x33, 0x32, 0x35, 0x31, 0x36, 0x33, 0x03));
  EXPECT_THAT(NibbleFrameOf(kSerialNumberBody),
              ElementsAre(0x02, 0x30, 0x30, 0x30, 0x32, 0x33, 0x32, 0x35, 0x32, 0x36, 0x30, 0x03));
}

// --- attempt policy ----------------------------------------------------------------------------

TEST(PlanAttempts, FollowsTheArguments) {
  struct Case {
    std::int32_t timeout, select;
    int attempts;
    std::int64_t budget;
    std::int32_t receive;
  };
  const Case cases[] = {
      {5, 3, 3, 0, 5},       // a count of attempts, each waiting timeout
      {0, 1, 1, 0, 0},       //
      {2, 0, 0, 2500, 2},    // a budget of timeout x 1000 + 500 ms
      {-4, 0, 0, 10000, 0},  // a negative timeout: 10 s budget, the link's own wait
      {0, 0, 12, 0, 0},      // neither: 12 attempts
      {3, -2, 0, 3500, 3},   // a negative count is no count: as 0
      {0, -1, 12, 0, 0},     //
      {-1, 4, 4, 0, 0},      // a negative wait per attempt counts as 0
  };
  for (const Case& c : cases) {
    const AttemptPlan plan = PlanAttempts(c.timeout, c.select);
    SCOPED_TRACE(testing::Message() << "timeout " << c.timeout << " selectTimes " << c.select);
    EXPECT_EQ(plan.max_attempts, c.attempts);
    EXPECT_EQ(plan.budget_ms, c.budget);
    EXPECT_EQ(plan.receive_timeout_s, c.receive);
  }
}

TEST(RunAttempts, CountedAttemptsPauseAfterEachFailure) {
  platform::FakeClock clock;
  int calls = 0;
  EXPECT_FALSE(RunAttempts(PlanAttempts(1, 3), clock, [&] {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 3);
  // Three pauses for three calls: the last failure is followed by a pause too, although no attempt
  // comes after it.
  EXPECT_EQ(clock.slept(), 3 * kAttemptPauseMs);
}

TEST(RunAttempts, StopsAtTheFirstSuccessWithoutPausing) {
  platform::FakeClock clock;
  int calls = 0;
  EXPECT_TRUE(RunAttempts(PlanAttempts(0, 0), clock, [&] { return ++calls == 4; }));
  EXPECT_EQ(calls, 4);
  // Only the three failures before the successful fourth call cost a pause.
  EXPECT_EQ(clock.slept(), 3 * kAttemptPauseMs);
}

TEST(RunAttempts, BudgetIsChargedWithAttemptAndPause) {
  struct Case {
    std::int64_t attempt_ms;
    int calls;
  };
  // Budget 2500 ms: attempts of 0 ms cost 300 ms each, so the ninth leaves it at -200;
  // attempts of 1000 ms cost 1300 ms: two of them.
  const Case cases[] = {{0, 9}, {1000, 2}, {2199, 2}, {2200, 1}, {5000, 1}};
  for (const Case& c : cases) {
    platform::FakeClock clock;
    int calls = 0;
    EXPECT_FALSE(RunAttempts(PlanAttempts(2, 0), clock, [&] {
      ++calls;
      // Time spent inside the attempt is simulated here, since RunAttempts measures it on the same
      // clock.
      clock.Advance(c.attempt_ms);
      return false;
    }));
    EXPECT_EQ(calls, c.calls) << "attempt of " << c.attempt_ms << " ms";
  }
}

// --- card reply layout ------------------------------------------------------------------------

std::vector<std::uint8_t> Numbered(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

TEST(SplitCardData, TakesTextPhotoAndFingerprintsAfterTheLeadIn) {
  // The exact minimum without fingerprints: 9 lead-in bytes, 256 of text and 1024 of photo make
  // 1289.
  const auto plain = Numbered(1289);
  CardReply card;
  ASSERT_EQ(SplitCardData(plain, false, card), MIREQ_OK);
  // Comparing addresses, not contents, shows that the parts are views into the reply, so the reply
  // has to outlive the CardReply.
  EXPECT_EQ(card.text.data(), plain.data() + 9);
  EXPECT_EQ(card.photo.data(), plain.data() + 9 + 256);
  EXPECT_TRUE(card.fingerprint.empty());

  // With fingerprints the lead-in is 11 bytes and another 1024 follow the photo: 11 + 256 + 1024 +
  // 1024 = 2315.
  const auto with_prints = Numbered(2315);
  ASSERT_EQ(SplitCardData(with_prints, true, card), MIREQ_OK);
  EXPECT_EQ(card.text.data(), with_prints.data() + 11);
  EXPECT_EQ(card.photo.data(), with_prints.data() + 11 + 256);
  EXPECT_EQ(card.fingerprint.data(), with_prints.data() + 11 + 256 + 1024);
  EXPECT_EQ(card.fingerprint.size(), 1024u);
}

TEST(SplitCardData, DataShorterThanTheLayoutIsADataError) {
  // Each in an exact-size buffer so a sanitizer sees any read past it.
  for (const auto& [size, fingerprint] : std::vector<std::pair<std::size_t, bool>>{
           {1288, false}, {0, false}, {2314, true}, {1289, true}}) {
    // Sizes one byte short of each layout are refused, and so is 1289 when fingerprints are asked
    // for, though it would do without them.
    const std::vector<std::uint8_t> data(size, 0x20);
    CardReply card;
    EXPECT_EQ(SplitCardData(data, fingerprint, card), MIREQ_E_CHECK_BYTE_WRONG) << size;
  }
}

// --- SAM identity -----------------------------------------------------------------------------

std::vector<std::uint8_t> SamData(std::uint16_t a, std::uint16_t b, std::uint32_t c,
                                  std::uint32_t d, std::uint32_t e) {
  std::vector<std::uint8_t> v;
  auto put = [&](std::uint32_t x, int n) {
    // Lowest byte first, so 5 as a two-byte number becomes 05 00. The five numbers together take 2
    // + 2 + 4 + 4 + 4 = 16 bytes.
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  };
  put(a, 2), put(b, 2), put(c, 4), put(d, 4), put(e, 4);
  return v;
}

TEST(FormatSamIdentity, FormatsFiveLittleEndianNumbers) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::string text;
  };
  // The numbers are zero-padded to 2, 2, 8, 10 and 10 digits. With four separators that makes 36
  // characters, and the terminator sits at index 36.
  const Case cases[] = {
      {SamData(5, 1, 20110516, 3061574, 2132802125), "05.01-20110516-0003061574-2132802125"},
      {SamData(0, 0, 0, 0, 0), "00.00-00000000-0000000000-0000000000"},
      {SamData(99, 99, 99999999, 4294967295u, 4294967295u), "99.99-99999999-4294967295-4294967295"},
  };
  for (const Case& c : cases) {
    std::array<char, kSamTextSize> text;
    text.fill('x');
    ASSERT_EQ(FormatSamIdentity(c.data, text), MIREQ_OK);
    EXPECT_EQ(std::string(text.data()), c.text);
    EXPECT_EQ(text[36], '\0');
  }
}

TEST(FormatSamIdentity, RefusesWhatDoesNotMakeThe36CharacterText) {
  struct Case {
    std::vector<std::uint8_t> data;
    Result result;
  };
  // Fifteen bytes are one short of the five numbers. The other refusals have a number too wide for
  // its place: 100 needs three digits where two fit, and 100000000 needs nine where eight fit. The
  // last two numbers have no such case, because the largest 32-bit value has exactly ten digits.
  const Case cases[] = {
      {std::vector<std::uint8_t>(15, 0), MIREQ_E_CHECK_BYTE_WRONG},
      {{}, MIREQ_E_CHECK_BYTE_WRONG},
      {SamData(100, 1, 1, 1, 1), MIREQ_E_BUFFER_TOO_SMALL},
      {SamData(1, 65535, 1, 1, 1), MIREQ_E_BUFFER_TOO_SMALL},
      {SamData(1, 1, 100000000, 1, 1), MIREQ_E_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    std::array<char, kSamTextSize> text;
    text.fill('x');
    EXPECT_EQ(FormatSamIdentity(c.data, text), c.result);
    EXPECT_EQ(text[0], 'x') << "nothing written on failure";
  }
}

// --- serial number ----------------------------------------------------------------------------

std::vector<std::uint8_t> WithTrailer(std::vector<std::uint8_t> number) {
  number.push_back(0x90);
  number.push_back(0x00);
  return number;
}

TEST(TakeSerialNumber, FollowsTheReplyRules) {
  struct Case {
    std::array<std::uint8_t, 2> status;
    std::vector<std::uint8_t> data;
    Result result;
    std::string text;
  };
  // The number is whatever precedes the closing 90 00, written as two uppercase hex digits per
  // byte. A reply of 90 00 alone is therefore a valid, empty number. Thirty-three bytes would need
  // 66 digits, more than the 64 that fit.
  const Case cases[] = {
      {{0, 0}, {0x12, 0x34, 0x56, 0x78, 0x90, 0x00}, MIREQ_OK, "12345678"},
      {{0, 0},
       {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x90, 0x00},
       MIREQ_OK,
       "ABCDEF0123456789"},
      {{0, 0}, {0x90, 0x00}, MIREQ_OK, ""},
      {{0, 0}, {0x12, 0x34, 0x90, 0x01}, MIREQ_E_NOT_9000, ""},
      {{0, 0}, {0x90}, MIREQ_E_NOT_9000, ""},
      {{0, 0}, {}, MIREQ_E_NOT_9000, ""},
      // Without 90 00 the status is not looked at: -57 comes first.
      {{0, 1}, {0x12, 0x34, 0x6A, 0x82}, MIREQ_E_NOT_9000, ""},
      {{0, 1}, {0x12, 0x34, 0x90, 0x00}, MIREQ_E_STATUS_NOT_ZERO, ""},
      {{0, 0}, WithTrailer(std::vector<std::uint8_t>(33, 0x11)), MIREQ_E_BUFFER_TOO_SMALL, ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t>& data = c.data;
    std::array<char, kSerialTextSize> text;
    text.fill('x');
    // A marker no successful case produces, so the failure branch can tell that length was not
    // written.
    std::uint8_t length = 0xEE;
    ASSERT_EQ(TakeSerialNumber(c.status, data, text, length), c.result) << c.text;
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(std::string(text.data()), c.text);
      EXPECT_EQ(length, c.text.size());
      // 2n - 3 bytes written, nothing after them.
      EXPECT_EQ(text[c.text.size() + 1], 'x');
    } else {
      EXPECT_EQ(length, 0xEE);
      EXPECT_EQ(text[0], 'x');
    }
  }
}

TEST(TakeSerialNumber, TheLongestNumberFillsTheBufferExactly) {
  const auto data = WithTrailer(std::vector<std::uint8_t>(kMaxSerialNumberBytes, 0xA5));
  std::array<char, kSerialTextSize> text;
  std::uint8_t length = 0;
  ASSERT_EQ(TakeSerialNumber({0, 0}, data, text, length), MIREQ_OK);
  // Two digits for each of the 32 bytes give 64, and the terminator takes the next place, index
  // 64.
  EXPECT_EQ(length, 64);
  EXPECT_EQ(text[64], '\0');
}

}  // namespace
}  // namespace mireq::idcard
