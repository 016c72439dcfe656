// The reader's behaviour independent of the line: rate changes, extension-port routing and
// the shape faults give to replies.
#include <gtest/gtest.h>

#include <string>

#include "sim/reader.h"

namespace mireq::sim {
namespace {

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

ScannedFrame SetRateFrame(std::uint8_t code) {
  const std::uint8_t body[] = {0x30, 0x01, 0x00, code};
  return {Family::kNibble, EncodeNibbleFrame(body).wire};
}

const Bytes kOkReply =
    B("\x02"
      "0002000000"
      "\x03");

Bytes Joined(const std::vector<OutPiece>& pieces) {
  Bytes all;
  for (const OutPiece& p : pieces) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
  return all;
}

TEST(SimReader, SetRateAnswersAtOldRateThenSwitches) {
  struct Case {
    int start_rate;
    std::uint8_t code;
    int end_rate;
  };
  for (const Case c :
       {Case{9600, 0x04, 115200}, Case{115200, 0x00, 9600}, Case{9600, 0x00, 9600}}) {
    Reader reader;
    reader.state().rate = c.start_rate;
    Outcome outcome = reader.Take(SetRateFrame(c.code), c.start_rate);
    ASSERT_EQ(outcome.disposition, Disposition::kAnswered);
    EXPECT_EQ(outcome.handler, "set-rate");
    EXPECT_EQ(Joined(outcome.pieces), kOkReply);
    EXPECT_EQ(reader.state().rate, c.start_rate) << "rate must not change before the reply left";
    ASSERT_TRUE(outcome.after_sent);
    outcome.after_sent(reader.state());
    EXPECT_EQ(reader.state().rate, c.end_rate);
  }
}

TEST(SimReader, UnknownRateCodeIsRefusedWithBothStatusBytesSet) {
  Reader reader;
  const Outcome outcome = reader.Take(SetRateFrame(0x07), 9600);
  EXPECT_EQ(Joined(outcome.pieces), EncodeNibbleFrame(Bytes{0xFF, 0xFF}).wire);
  EXPECT_FALSE(outcome.after_sent);
}

TEST(SimReader, IgnoresFramesAtAnotherRateOrWithBadCheck) {
  Reader reader;
  reader.state().rate = 115200;
  EXPECT_EQ(reader.Take(SetRateFrame(0x00), 9600).disposition, Disposition::kWrongRate);
  ScannedFrame bad = SetRateFrame(0x00);
  bad.wire[bad.wire.size() - 2] ^= 0x01;
  EXPECT_EQ(reader.Take(bad, 115200).disposition, Disposition::kBadFrame);
  EXPECT_EQ(reader.Take(SetRateFrame(0x00), std::nullopt).disposition, Disposition::kAnswered)
      << "a transport without a rate (HID) is always heard";
}

TEST(SimReader, ExtensionPortAppliesToTheNextCommandOnly) {
  Reader reader;
  std::vector<std::uint8_t> seen;
  reader.commands().Add(
      Family::kNibble, {0x32},
      [&](ReaderState&, const Command& c) {
        seen.push_back(c.extension_port);
        return Reply::Status(0, 0);
      },
      "probe");
  const std::uint8_t body[] = {0x32, 0x11};
  const ScannedFrame command{Family::kNibble, EncodeNibbleFrame(body).wire};
  EXPECT_EQ(reader.Take({Family::kExtensionSwitch, B("\x1b%C")}, 9600).disposition,
            Disposition::kRouted);
  reader.Take(command, 9600);
  reader.Take(command, 9600);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{'C', 0}));
}

TEST(SimReader, FaultsShapeTheReply) {
  const Bytes good = kOkReply;  // STX 0002000000 ETX: 12 bytes
  struct Case {
    const char* faults;
    std::vector<Bytes> pieces;
  };
  const Case cases[] = {
      {"corrupt-check",
       {B("\x02"
          "0002000001"
          "\x03")}},
      {"truncate=3", {Bytes(good.begin(), good.end() - 3)}},
      {"garbage=FF55", {[&] {
         Bytes b{0xFF, 0x55};
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }()}},
      {"split=5", {Bytes(good.begin(), good.begin() + 5), Bytes(good.begin() + 5, good.end())}},
      {"delay=250", {good}},
  };
  for (const Case& c : cases) {
    Reader reader;
    ASSERT_EQ(ApplyFaultItem(c.faults, reader.faults()), "") << c.faults;
    const Outcome outcome = reader.Take(SetRateFrame(0x00), 9600);
    ASSERT_EQ(outcome.pieces.size(), c.pieces.size()) << c.faults;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(outcome.pieces[i].bytes, c.pieces[i]) << c.faults << " piece " << i;
    }
    EXPECT_EQ(outcome.pieces[0].pause.count(), std::string(c.faults) == "delay=250" ? 250 : 0);
  }
}

TEST(SimReader, SilenceIgnoresTheCommandAndCountsDown) {
  Reader reader;
  reader.state().rate = 9600;
  ASSERT_EQ(ApplyFaultItem("silence", reader.faults()), "");
  ASSERT_EQ(ApplyFaultItem("count=1", reader.faults()), "");
  const Outcome silenced = reader.Take(SetRateFrame(0x04), 9600);
  EXPECT_EQ(silenced.disposition, Disposition::kSilenced);
  EXPECT_TRUE(silenced.pieces.empty());
  EXPECT_FALSE(silenced.after_sent) << "a silenced command has no effect";
  EXPECT_EQ(reader.Take(SetRateFrame(0x04), 9600).disposition, Disposition::kAnswered);
}

TEST(SimFaults, ItemsParseOrSayWhatIsWrong) {
  struct Case {
    const char* item;
    bool ok;
  };
  const Case cases[] = {{"delay=300", true},     {"delay", false},     {"delay=-1", false},
                        {"hold", true},          {"hold=1", false},    {"garbage=0x", false},
                        {"garbage=FF 55", true}, {"truncate=2", true}, {"split=x", false},
                        {"explode", false},      {"count=2", true},    {"corrupt-check", true}};
  for (const Case& c : cases) {
    Faults faults;
    EXPECT_EQ(ApplyFaultItem(c.item, faults).empty(), c.ok) << c.item;
  }
  Faults faults;
  ApplyFaultItem("garbage=FF55", faults);
  ApplyFaultItem("delay=10", faults);
  EXPECT_EQ(DescribeFaults(faults), "delay=10 garbage=FF55");
  EXPECT_EQ(DescribeFaults(Faults{}), "none");
}

}  // namespace
}  // namespace mireq::sim
