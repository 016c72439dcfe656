// The simulator's own framing and scanning: it must agree byte for byte with the frames the
// module sends, or every test against it proves nothing.
#include <gtest/gtest.h>

#include <string>

#include "sim/reader.h"
#include "sim/scanner.h"
#include "sim/wire.h"

namespace mireq::sim {
namespace {

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
Bytes H(const char* hex) {
  Bytes out;
  EXPECT_TRUE(ParseHex(hex, out)) << hex;
  return out;
}

TEST(SimFraming, RepliesAreByteExact) {
  struct Case {
    const char* name;
    EncodedFrame frame;
    Bytes wire;
  };
  const Case cases[] = {
      {"set-rate 115200 command", EncodeNibbleFrame(H("30 01 00 04")),
       B("\x02"
         "00043001000435"
         "\x03")},
      {"status-only nibble reply", EncodeNibbleFrame(H("00 00")),
       B("\x02"
         "0002000000"
         "\x03")},
      {"nibble digits above 9", EncodeNibbleFrame(H("00 0A FF")),
       B("\x02"
         "0003000:???5"
         "\x03")},
      {"raw reply", EncodeRawFrame(H("00 00 31")), H("02 00 03 00 00 31 31 03")},
      {"hex frame without data", EncodeHexFrame('(', H("22")), B("(220022M")},
      {"hex reply with 256 data bytes has length 00", EncodeHexFrame('&', Bytes(257, 0x00)),
       [] {
         std::string s = "&0000" + std::string(512, '0') + "00M";
         return Bytes(s.begin(), s.end());
       }()},
      {"ID module reply", EncodeIdModuleFrame(H("00 00 90")),
       H("AA AA AA 96 69 00 04 00 00 90 94")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.frame.wire, c.wire) << c.name;
}

TEST(SimFraming, CorruptCheckChangesOnlyTheCheck) {
  for (EncodedFrame frame : {EncodeNibbleFrame(H("00 00")), EncodeRawFrame(H("00 00 31")),
                             EncodeHexFrame('(', H("00 41")), EncodeIdModuleFrame(H("00 00"))}) {
    const Bytes good = frame.wire;
    CorruptCheck(frame);
    ASSERT_EQ(frame.wire.size(), good.size());
    for (std::size_t i = 0; i < good.size(); ++i) {
      const bool in_check = i >= frame.check_offset && i < frame.check_offset + frame.check_width;
      if (!in_check) {
        EXPECT_EQ(frame.wire[i], good[i]) << SpacedHex(good) << " at " << i;
      }
    }
    EXPECT_NE(frame.wire, good);
  }
}

struct ScanCase {
  const char* name;
  std::vector<Bytes> feeds;  // fed one after another
  std::vector<std::pair<Family, Bytes>> frames;
};

TEST(SimScanner, CutsStreamsIntoFrames) {
  const Bytes set_rate =
      B("\x02"
        "00043001000435"
        "\x03");
  const Bytes beep =
      B("\x02"
        "0005311301010123"
        "\x03");  // Hex text in a nibble layout
  const ScanCase cases[] = {
      {"one nibble frame", {set_rate}, {{Family::kNibble, set_rate}}},
      {"frame split over three reads",
       {Bytes(set_rate.begin(), set_rate.begin() + 3),
        Bytes(set_rate.begin() + 3, set_rate.begin() + 10),
        Bytes(set_rate.begin() + 10, set_rate.end())},
       {{Family::kNibble, set_rate}}},
      {"switch then frame in one read",
       {[&] {
         Bytes b = B("\x1b%A");
         b.insert(b.end(), set_rate.begin(), set_rate.end());
         return b;
       }()},
       {{Family::kExtensionSwitch, B("\x1b%A")}, {Family::kNibble, set_rate}}},
      {"garbage before STX comes out as noise",
       {[&] {
         Bytes b = H("FF 55");
         b.insert(b.end(), set_rate.begin(), set_rate.end());
         return b;
       }()},
       {{Family::kNoise, H("FF 55")}, {Family::kNibble, set_rate}}},
      {"Hex text body in nibble layout", {beep}, {{Family::kNibble, beep}}},
      {"raw frame with STX and ETX inside the body",
       {H("02 00 03 31 02 03 30 03")},
       {{Family::kRaw, H("02 00 03 31 02 03 30 03")}}},
      {"hex frame", {B("&220022M")}, {{Family::kHex, B("&220022M")}}},
      {"ID module command",
       {H("AA AA AA 96 69 00 04 60 FF 04 9F")},
       {{Family::kIdModule, H("AA AA AA 96 69 00 04 60 FF 04 9F")}}},
      {"wrong end character: STX is noise, scanning goes on",
       {B("\x02"
          "0002000000X"
          "\x02"
          "0002000000"
          "\x03")},
       {{Family::kNoise, B("\x02"
                           "0002000000X")},
        {Family::kNibble, B("\x02"
                            "0002000000\x03")}}},
  };
  for (const ScanCase& c : cases) {
    FrameScanner scanner;
    std::vector<ScannedFrame> got;
    for (const Bytes& feed : c.feeds) {
      for (ScannedFrame& f : scanner.Feed(feed)) got.push_back(std::move(f));
    }
    ASSERT_EQ(got.size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].family, c.frames[i].first) << c.name << " frame " << i;
      EXPECT_EQ(got[i].wire, c.frames[i].second) << c.name << " frame " << i;
    }
    EXPECT_FALSE(scanner.HasPending()) << c.name;
  }
}

TEST(SimScanner, IncompleteFrameIsFlushedAsNoise) {
  FrameScanner scanner;
  EXPECT_TRUE(scanner
                  .Feed(B("\x02"
                          "0004300"))
                  .empty());
  ASSERT_TRUE(scanner.HasPending());
  const std::vector<ScannedFrame> flushed = scanner.Flush();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].family, Family::kNoise);
  EXPECT_EQ(flushed[0].wire, B("\x02"
                               "0004300"));
}

TEST(SimScanner, CommandSetRecognizersComeFirst) {
  FrameScanner scanner;
  const RecognizerEntry version_query{Family::kEscape, [](std::span<const std::uint8_t> p) {
                                        if (p.empty() || p[0] != kEsc) return Scan{};
                                        if (p.size() < 2) return Scan{Scan::kNeedMore, 0};
                                        return p[1] == 'V' ? Scan{Scan::kFrame, 2} : Scan{};
                                      }};
  const auto frames = scanner.Feed(B("\x1bV\x1b%A"), std::span(&version_query, 1));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].family, Family::kEscape);
  EXPECT_EQ(frames[1].family, Family::kExtensionSwitch);
}

TEST(SimCommandTable, LongestPrefixWins) {
  CommandTable table;
  table.Add(
      Family::kNibble, {0x32}, [](ReaderState&, const Command&) { return Reply::Status(1, 1); },
      "any 32");
  table.Add(
      Family::kNibble, {0x32, 0x26},
      [](ReaderState&, const Command&) { return Reply::Status(0, 0); }, "card command");
  std::string name;
  Command command{Family::kNibble, 0, {0x32, 0x26, 0x0C}, 0};
  ASSERT_NE(table.Find(command, &name), nullptr);
  EXPECT_EQ(name, "card command");
  command.body = {0x32, 0x11};
  ASSERT_NE(table.Find(command, &name), nullptr);
  EXPECT_EQ(name, "any 32");
  command.family = Family::kRaw;
  EXPECT_EQ(table.Find(command), nullptr);
}

}  // namespace
}  // namespace mireq::sim
