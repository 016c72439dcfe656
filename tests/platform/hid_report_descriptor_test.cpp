#include "platform/hid_report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mireq::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Vendor-defined page, 64 bytes in, 64 bytes out, no report IDs: the reader's interface.
const Bytes kReader = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0x15,
                       0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,
                       0x09, 0x01, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};

// Boot mouse: 3 button bits + 5 padding bits + X, Y, wheel bytes; no output.
const Bytes kMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                      0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                      0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09,
                      0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0};

// Two numbered reports: ID 1 has 8 input bytes, ID 2 has 32 input and 16 output bytes.
const Bytes kNumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,
                         0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x85, 0x02, 0x95,
                         0x20, 0x81, 0x02, 0x95, 0x10, 0x91, 0x02, 0xC0};

// Push keeps size 8 / count 4; the pushed-over item uses 16 x 2; Pop restores 8 x 4.
// A long item (0xFE) in between is skipped whole.
const Bytes kPushPop = {0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
                        0xFE, 0x02, 0x10, 0x81, 0x81, 0xB4, 0x81, 0x02, 0x91, 0x02};

// Four-byte data item (size code 3): Report Count 0x00000100 = 256 one-byte fields.
const Bytes kFourByteCount = {0x75, 0x08, 0x97, 0x00, 0x01, 0x00, 0x00, 0x81, 0x02};

struct Case {
  const char* name;
  Bytes descriptor;
  bool ok;
  std::size_t input, output;
  bool numbered;
};

TEST(HidReportDescriptor, LengthsIncludeTheReportIdByte) {
  const Case cases[] = {
      {"reader 64/64", kReader, true, 65, 65, false},
      {"boot mouse, bit fields", kMouse, true, 5, 0, false},
      {"numbered: longest report wins", kNumbered, true, 33, 17, true},
      {"push, pop and a long item", kPushPop, true, 9, 5, false},
      {"four-byte item data", kFourByteCount, true, 257, 0, false},
      {"longest report a transport carries, ID byte included",
       {0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02},
       true,
       65536,
       0,
       false},
      {"empty descriptor", {}, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    HidReportLengths lengths;
    ASSERT_EQ(ParseReportLengths(c.descriptor, lengths), c.ok) << c.name;
    EXPECT_EQ(lengths.input, c.input) << c.name;
    EXPECT_EQ(lengths.output, c.output) << c.name;
    EXPECT_EQ(lengths.numbered, c.numbered) << c.name;
  }
}

TEST(HidReportDescriptor, MalformedDescriptorsAreRefused) {
  const Case cases[] = {
      {"item data cut off", {0x75, 0x08, 0x96, 0x40}, false, 0, 0, false},
      {"long item cut off", {0xFE, 0x05, 0x10, 0x01}, false, 0, 0, false},
      {"long item header cut off", {0xFE, 0x05}, false, 0, 0, false},
      {"pop without push", {0xB4}, false, 0, 0, false},
      {"report beyond any transport",
       {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
       false,
       0,
       0,
       false},
      {"one byte beyond a transport once the ID byte is added",
       {0x77, 0xFF, 0xFF, 0x03, 0x00, 0x95, 0x02, 0x91, 0x0B},
       false,
       0,
       0,
       false},
  };
  for (const Case& c : cases) {
    HidReportLengths lengths;
    EXPECT_FALSE(ParseReportLengths(c.descriptor, lengths)) << c.name;
  }
  Bytes deep(17, 0xA4);
  HidReportLengths lengths;
  EXPECT_FALSE(ParseReportLengths(deep, lengths)) << "push nested too deep";
}

// Every prefix of a valid descriptor is parsed from an exact-size copy: the sanitizers catch
// any read past the end.
TEST(HidReportDescriptor, PrefixesNeverReadPastTheEnd) {
  for (const Bytes& descriptor : {kReader, kMouse, kNumbered, kPushPop, kFourByteCount}) {
    for (std::size_t n = 0; n <= descriptor.size(); ++n) {
      const Bytes prefix(descriptor.begin(), descriptor.begin() + n);
      HidReportLengths lengths;
      (void)ParseReportLengths(prefix, lengths);
    }
  }
}

}  // namespace
}  // namespace mireq::platform
