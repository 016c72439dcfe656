// The fixed frames and reply decodings of the device queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "session/device_queries.h"

namespace mireq::session {
namespace {

using ::testing::ElementsAreArray;

// Checks beep frames, module names and IC version replies against values written out here, with no
// device involved. Frames and names are compared with literals. Version replies are built by
// IcReply, which works out a matching check, so that a case can break one field at a time.
std::string Text(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(BeepFrames, SerialBodyIsHexTextInsideANibbleLayout) {
  const auto frame = SerialBeepFrame(1, 1, 1);
  EXPECT_EQ(frame.front(), 0x02);
  EXPECT_EQ(frame.back(), 0x03);
  // The 16 characters between 0x02 and 0x03 are eight bytes of two digits each. The last byte is
  // the XOR of the five before it, leaving out 00 05: 31^13^01^01^01 = 23.
  EXPECT_EQ(Text(std::span(frame).subspan(1, 16)), "0005311301010123");
  // Hex, not nibble text: 0xA5 must read "A5", never ":5".
  const auto high = SerialBeepFrame(0xA5, 0x0F, 0x10);
  EXPECT_EQ(Text(std::span(high).subspan(1, 16)), "00053113A50F1098");
}

TEST(BeepFrames, HidFrameIsRaw) {
  EXPECT_THAT(HidBeepFrame(1, 1, 1),
              ElementsAreArray({0x02, 0x00, 0x05, 0x31, 0x13, 0x01, 0x01, 0x01, 0x23, 0x03}));
  EXPECT_THAT(HidBeepFrame(0xFF, 0, 0x22),
              ElementsAreArray({0x02, 0x00, 0x05, 0x31, 0x13, 0xFF, 0x00, 0x22, 0xFF, 0x03}));
}

// The whole name must match: a trailing space or an extra letter gives kUnknown just as mixed case
// does.
TEST(ModuleNames, OnlyAllUpperOrAllLowerCase) {
  struct Case {
    const char* name;
    ReaderModule module;
  } cases[] = {
      {"CK", ReaderModule::kCk},           {"ck", ReaderModule::kCk},
      {"IC", ReaderModule::kIcCard},       {"ic", ReaderModule::kIcCard},
      {"FJ", ReaderModule::kFj},           {"fj", ReaderModule::kFj},
      {"ZW", ReaderModule::kZw},           {"zw", ReaderModule::kZw},
      {"MM", ReaderModule::kMm},           {"mm", ReaderModule::kMm},
      {"CARD", ReaderModule::kCardModule}, {"card", ReaderModule::kCardModule},
      {"Ck", ReaderModule::kUnknown},      {"cK", ReaderModule::kUnknown},
      {"Card", ReaderModule::kUnknown},    {"CK ", ReaderModule::kUnknown},
      {"", ReaderModule::kUnknown},        {"CARDS", ReaderModule::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleByName(c.name), c.module) << c.name;
}

// '(' + Hex text of [00][0A][10 version bytes][check] + 'M'.
std::string IcReply(std::uint8_t status, std::uint8_t length, const std::string& version,
                    int spoil_check = 0) {
  std::string bytes;
  bytes += static_cast<char>(status);
  bytes += static_cast<char>(length);
  bytes += version;
  std::uint8_t check = 0;
  // Starting at 1 keeps the status out of the XOR but the length in it. For 0A and IC-V1.2.03 the
  // check is 7B, which a spoil_check of 0x40 turns into 3B.
  for (std::size_t i = 1; i < bytes.size(); ++i) check ^= static_cast<std::uint8_t>(bytes[i]);
  bytes += static_cast<char>(check ^ spoil_check);
  static const char* kDigits = "0123456789ABCDEF";
  std::string text = "(";
  // As unsigned char, bytes from 0x80 up stay positive, so both digit indexes lie within 0 to 15.
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text + "M";
}

// A full reply has 28 characters: 13 bytes as 26 digits, plus the two marks. Cutting it to 27
// drops just the M. The status and length cases carry a matching check, so the field itself must
// cause their error.
TEST(IcModuleVersion, DecodesStatusLengthAndCheck) {
  struct Case {
    const char* name;
    std::string reply;
    Result result;
  } cases[] = {
      {"good", IcReply(0x00, 0x0A, "IC-V1.2.03"), MIREQ_OK},
      {"status not 00", IcReply(0x01, 0x0A, "IC-V1.2.03"), MIREQ_E_FIRMWARE_VERSION_FAILED},
      {"length not 0A", IcReply(0x00, 0x0B, "IC-V1.2.03"), MIREQ_E_FIRMWARE_VERSION_FAILED},
      {"wrong check", IcReply(0x00, 0x0A, "IC-V1.2.03", 0x40), MIREQ_E_CHECK_BYTE_WRONG},
      {"27 characters", IcReply(0x00, 0x0A, "IC-V1.2.03").substr(0, 27),
       MIREQ_E_TRANSMISSION_ERROR},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kModuleVersionLength> version{};
    const std::span<const std::uint8_t> reply(reinterpret_cast<const std::uint8_t*>(c.reply.data()),
                                              c.reply.size());
    EXPECT_EQ(DecodeIcModuleVersion(reply, version), c.result) << c.name;
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(Text(version), "IC-V1.2.03");
    }
  }
}

}  // namespace
}  // namespace mireq::session
