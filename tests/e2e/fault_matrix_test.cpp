// The fault matrix: every operation family on both links against the simulated reader with a
// misbehaving line. Each case checks the Result code, that nothing was written to the caller's
// buffers on failure, that the call came back within its wait (fake clock on HID), and that the
// next call works once the line behaves again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "sim/ic_slots.h"
#include "sim/id_card_state.h"
#include "sim/pboc_card.h"
#include "sim/record_cards.h"
#include "sim/stripe_head.h"
#include "sim/virtual_hid.h"
#include "support/simulated_hid_reader.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

enum class Fault {
  kNone,
  kTimeout,       // the reader stays silent
  kCorruptCheck,  // the check byte is wrong
  kTruncated,     // the last bytes of the reply never come
  kGarbageFirst,  // noise before the start of the reply
  kLongLength,    // the length field claims more than the reply carries
  kUnplugged,     // HID: the device is gone
  kCardRemoved,   // the card left the reader after the previous command
};

const char* Name(Fault f) {
  switch (f) {
    case Fault::kNone:
      return "none";
    case Fault::kTimeout:
      return "timeout";
    case Fault::kCorruptCheck:
      return "corrupt-check";
    case Fault::kTruncated:
      return "truncated";
    case Fault::kGarbageFirst:
      return "garbage-first";
    case Fault::kLongLength:
      return "long-length";
    case Fault::kUnplugged:
      return "unplugged";
    case Fault::kCardRemoved:
      return "card-removed";
  }
  return "?";
}

void PrintTo(Fault f, std::ostream* os) {
  *os << Name(f);
}

// The caller's buffers of one call: they start filled with a mark that must survive a failure.
// The first `zeroed` bytes are zero-filled by the caller instead (texts the call appends to or
// slots it fills), and stay zero on failure.
struct Outputs {
  static constexpr unsigned char kMark = 0xA5;
  static constexpr int kIntMark = -7777;
  std::array<unsigned char, MIREQ_CARD_INFO_SIZE> bytes;
  int length = kIntMark;
  unsigned char short_length = kMark;
  std::size_t zeroed = 0;

  explicit Outputs(std::size_t zero_filled) : zeroed(zero_filled) {
    bytes.fill(kMark);
    std::fill_n(bytes.begin(), zeroed, 0);
  }
  // cleared_first: leading bytes the call may clear before it judges the reply.
  bool Untouched(std::size_t cleared_first) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char expected = i < zeroed ? 0 : kMark;
      if (bytes[i] != expected && !(i < cleared_first && bytes[i] == 0)) return false;
    }
    return length == kIntMark && short_length == kMark;
  }
  char* text() { return reinterpret_cast<char*>(bytes.data()); }
};

struct Family {
  const char* name;
  // Cards the family needs on the reader.
  std::function<void(sim::ReaderState&)> insert;
  // Takes the card away (nullptr: the family has no card to remove).
  std::function<void(sim::ReaderState&)> remove;
  // Calls before the operation that need a working line (power on); 0 expected.
  std::function<int()> prepare;
  // The operation under test.
  std::function<int(Outputs&)> run;
  // The longest the operation may take on HID, in ms of the fake clock, whatever the fault.
  std::int64_t budget_ms;
  // Bytes of the output the caller zero-fills before the call.
  std::size_t zero_filled = 0;
  // Leading output bytes the call clears before it judges the reply (firmware version).
  std::size_t cleared_first = 0;
  // Whether the operation leaves its outputs as they were on failure. The card information
  // read writes the fields read so far (an empty text at worst), as its callers expect.
  bool untouched_on_failure = true;
  // Serial: the line speed to connect at. The card information read raises a 9600 line to
  // 115200 first; at 115200 the faults hit the card's own answers.
  int serial_baud = 9600;
};

const std::array<unsigned char, 10> kSelectPboc = {0x00, 0xA4, 0x04, 0x00, 0x05,
                                                   0xA0, 0x00, 0x00, 0x03, 0x33};

int PowerOnContact() {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  return ICCardPowerOn(0, 2, atr.data(), &atr_length);
}

int PowerOnField() {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  return ICCardPowerOn(1, 2, atr.data(), &atr_length);
}

std::vector<Family> Families() {
  return {
      {"device", nullptr, nullptr, nullptr,
       [](Outputs& o) { return Dev_GetFirmVer(o.bytes.data(), &o.length); }, 2000, 0, 4},
      {"idcard",
       [](sim::ReaderState& s) {
         sim::VirtualIdCard card;
         std::string error;
         ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/resident_id.card", card, error))
             << error;
         s.id.card = card;
       },
       [](sim::ReaderState& s) { s.id.card.reset(); }, nullptr,
       [](Outputs& o) { return IDCardReadSerialNum(&o.short_length, o.text()); }, 6000},
      {"iccard",
       [](sim::ReaderState& s) { s.ic.contact.Insert(std::make_shared<sim::PbocCard>()); },
       [](sim::ReaderState& s) { s.ic.contact.Remove(); }, PowerOnContact,
       [](Outputs& o) {
         return ICCardSendCommand(0, kSelectPboc.data(), static_cast<int>(kSelectPboc.size()),
                                  o.bytes.data(), &o.length);
       },
       6000},
      {"pboc", [](sim::ReaderState& s) { s.ic.contact.Insert(std::make_shared<sim::PbocCard>()); },
       [](sim::ReaderState& s) { s.ic.contact.Remove(); }, PowerOnContact,
       [](Outputs& o) { return ICCardReadInfo(0, 1, "AU", o.text(), &o.length); }, 6000, 0, 0,
       false, 115200},
      {"stripe",
       [](sim::ReaderState& s) {
         s.stripe = {};
         s.stripe.standing = sim::StripeCard{"", "6222020200112233=30121010000", ""};
       },
       nullptr, nullptr,
       [](Outputs& o) { return MagStripeReadInfo(2, 0, o.text(), o.text() + 1024, 1); }, 6000,
       2048},
      {"sscard", [](sim::ReaderState& s) { s.ic.contact.Insert(sim::MakeSocialSecurityCard()); },
       [](sim::ReaderState& s) { s.ic.contact.Remove(); }, nullptr,
       [](Outputs& o) { return GetEF05data(o.text(), 1); }, 60000, 350},
      {"m1", [](sim::ReaderState& s) { s.ic.m1 = std::make_shared<sim::M1Card>(); },
       [](sim::ReaderState& s) { s.ic.m1.reset(); }, nullptr,
       [](Outputs& o) {
         return M1Card_Request(300, &o.short_length, o.text(), o.bytes.data() + 64);
       },
       6000},
      {"etc",
       [](sim::ReaderState& s) {
         s.ic.field.Insert(sim::MakeEtcCard({0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
       },
       [](sim::ReaderState& s) { s.ic.field.Remove(); }, PowerOnField,
       [](Outputs& o) { return ETC_ReadCardNum(o.text(), 1); }, 6000},
  };
}

sim::Faults LineFaults(Fault fault) {
  sim::Faults f;
  switch (fault) {
    case Fault::kTimeout:
      f.silence = true;
      break;
    case Fault::kCorruptCheck:
      f.corrupt_check = true;
      break;
    case Fault::kTruncated:
      f.truncate_by = 3;
      break;
    case Fault::kGarbageFirst:
      f.garbage = {0xFF, 0x55, 0x00, 0x7E};
      break;
    case Fault::kLongLength:
      f.long_length = 0x40;
      break;
    default:
      break;
  }
  return f;
}

// Runs one family under one fault and returns the result; checks outputs, and that the call
// after it works once the fault is gone.
struct Harness {
  std::function<void(std::function<void(sim::ReaderState&)>)> with_state;
  std::function<void(const sim::Faults&)> set_faults;
  std::function<void(bool)> set_unplugged;  // nullptr on serial
  std::function<std::int64_t()> now_ms;     // nullptr where time is real
};

int RunCase(const Family& family, Fault fault, Harness& h) {
  if (family.insert) h.with_state(family.insert);
  if (family.prepare) {
    EXPECT_EQ(family.prepare(), 0) << "prepare";
  }
  if (fault == Fault::kCardRemoved) h.with_state(family.remove);
  if (fault == Fault::kUnplugged) h.set_unplugged(true);
  h.set_faults(LineFaults(fault));

  Outputs out(family.zero_filled);
  const std::int64_t began = h.now_ms ? h.now_ms() : 0;
  const int result = family.run(out);
  if (h.now_ms) {
    EXPECT_LE(h.now_ms() - began, family.budget_ms) << "over its wait";
  }
  if (result != 0 && family.untouched_on_failure) {
    EXPECT_TRUE(out.Untouched(family.cleared_first)) << "outputs";
  }

  // The line behaves again: the next call works.
  h.set_faults({});
  if (fault == Fault::kUnplugged) h.set_unplugged(false);
  if (family.insert) h.with_state(family.insert);
  if (family.prepare) {
    EXPECT_EQ(family.prepare(), 0) << "prepare after the fault";
  }
  Outputs again(family.zero_filled);
  EXPECT_EQ(family.run(again), 0) << "the call after the fault";
  return result;
}

// Expected Result codes by family, in the order of kFaultColumns; kNotApplicable where the
// family has no such case (nothing to unplug on a serial line, no card in a stripe read).
constexpr int kNotApplicable = 1;
constexpr std::array<Fault, 7> kFaultColumns = {
    Fault::kTimeout,    Fault::kCorruptCheck, Fault::kTruncated,  Fault::kGarbageFirst,
    Fault::kLongLength, Fault::kUnplugged,    Fault::kCardRemoved};
struct Row {
  const char* family;
  std::array<int, 7> results;
};
constexpr int kNa = kNotApplicable;

// clang-format off
// HID: reports are zero-padded, so a reply cut short takes padding for its check (-22); the
// exchange refuses a first report that does not start with STX (-5).
const Row kHidTable[] = {
    //           timeout corrupt truncated garbage long  unplugged removed
    {"device",  {-3,     -22,    -22,      -5,     -3,   -1,       kNa}},
    {"idcard",  {-3,     -22,    -22,      -5,     -3,   -1,       -57}},
    // A powered card whose reader is gone: the exchange ends at once as a reply that never came.
    {"iccard",  {-3,     -22,    -22,      -5,     -3,   -3,       -26}},
    {"pboc",    {-3,     -22,    -22,      -5,     -3,   -3,       -26}},
    {"stripe",  {-3,     -22,    -22,      -5,     -3,   -1,       kNa}},
    // The reads number the failing step: -2 the power-on.
    {"sscard",  {-2,     -2,     -2,       -2,     -2,   -1,       -2}},
    {"m1",      {-3,     -22,    -22,      -5,     -3,   -1,       -26}},
    {"etc",     {-3,     -22,    -22,      -5,     -3,   -1,       -26}},
};

// Serial: a reply cut short or with a length beyond its bytes is waited for until the time-out;
// noise before the start character is passed over.
const Row kSerialTable[] = {
    //           timeout corrupt truncated garbage long  unplugged removed
    {"device",  {-3,     -22,    -3,       0,      -3,   kNa,      kNa}},
    {"idcard",  {-3,     -22,    -3,       0,      -3,   kNa,      -57}},
    {"iccard",  {-3,     -22,    -3,       0,      -3,   kNa,      -26}},
    {"pboc",    {-3,     -22,    -3,       0,      -3,   kNa,      -26}},
    // The stripe head's escape reply has neither a check byte nor a length field.
    {"stripe",  {-3,     0,      -3,       0,      0,    kNa,      kNa}},
    {"sscard",  {-2,     -2,     -2,       0,      -2,   kNa,      -2}},
    {"m1",      {-3,     -22,    -3,       0,      -3,   kNa,      -26}},
    {"etc",     {-3,     -22,    -3,       0,      -3,   kNa,      -58}},
};
// clang-format on

int ExpectedResult(std::span<const Row> table, const std::string& family, Fault fault) {
  const auto column = std::find(kFaultColumns.begin(), kFaultColumns.end(), fault);
  for (const Row& row : table) {
    if (family == row.family) return row.results[column - kFaultColumns.begin()];
  }
  ADD_FAILURE() << "no row for " << family;
  return kNotApplicable;
}

void RunColumn(Fault fault, std::span<const Row> table, Harness& h,
               const std::function<void(const Family&)>& fresh) {
  for (const Family& family : Families()) {
    const int expected = ExpectedResult(table, family.name, fault);
    if (expected == kNotApplicable) continue;
    SCOPED_TRACE(std::string(family.name) + " / " + Name(fault));
    fresh(family);
    EXPECT_EQ(RunCase(family, fault, h), expected);
  }
}

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
  std::string name = Name(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// ---------------------------------------------------------------------------------------------
// HID: the virtual device on a fake clock.

class HidFaultMatrix : public SimulatedHidReaderTest, public ::testing::WithParamInterface<Fault> {
 protected:
  Harness MakeHarness() {
    return {[this](auto fn) { simulator->WithReader([&](sim::Reader& r) { fn(r.state()); }); },
            [this](const sim::Faults& f) { simulator->SetFaults(f); },
            [this](bool unplugged) {
              if (unplugged) {
                device->Unplug();
              } else {
                device->Plug();
              }
            },
            [this] { return clock.NowMs(); }};
  }
};

TEST_P(HidFaultMatrix, EveryFamily) {
  Harness h = MakeHarness();
  RunColumn(GetParam(), kHidTable, h, [this](const Family&) { Fresh(); });
}

INSTANTIATE_TEST_SUITE_P(Faults, HidFaultMatrix, ::testing::ValuesIn(kFaultColumns), FaultName);

// ---------------------------------------------------------------------------------------------
// Serial: the simulated reader on a pty as COM3. Time is real here, so there is no check of
// the wait; the time-outs are the shortest the operations take.

class SerialFaultMatrix : public SimulatedReaderTest, public ::testing::WithParamInterface<Fault> {
 protected:
  Harness MakeHarness() {
    return {[this](auto fn) { reader().WithReader([&](sim::Reader& r) { fn(r.state()); }); },
            [this](const sim::Faults& f) { reader().SetFaults(f); }, nullptr, nullptr};
  }
};

TEST_P(SerialFaultMatrix, EveryFamily) {
  Harness h = MakeHarness();
  RunColumn(GetParam(), kSerialTable, h, [this](const Family& f) { ConnectFresh(f.serial_baud); });
}

INSTANTIATE_TEST_SUITE_P(Faults, SerialFaultMatrix,
                         ::testing::Values(Fault::kTimeout, Fault::kCorruptCheck, Fault::kTruncated,
                                           Fault::kGarbageFirst, Fault::kLongLength,
                                           Fault::kCardRemoved),
                         FaultName);

}  // namespace
}  // namespace mireq::testing
