// The IC card route through PC/SC against the in-process HID link: a PBOC card read with its
// ARQC (power-on, ICCardReadInfo, ICCardGenARQC, power-off) and one APDU, over the simulator's
// virtual HID device and over a real pcscd whose vpcd reader holds the same card model. The
// APDU counter gives the cost per APDU; the difference of the two routes is PC/SC's overhead.
// The PC/SC cases need root, pcscd and vsmartcard-vpcd (pcscd runs in its own namespaces).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "pboc/application.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/pboc_card.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"
#include "support/pcsc_daemon.h"

namespace {

using namespace mireq;

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";
// SELECT of the payment application: one APDU over HID, where the reader fetches the answer;
// over PC/SC the T=0 card asks for GET RESPONSE, so two.
const std::array<unsigned char, 13> kSelect = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                               0x00, 0x03, 0x33, 0x01, 0x01, 0x01};

// Counts the APDUs the card answers.
class CountingCard final : public sim::ApduCard {
 public:
  explicit CountingCard(std::shared_ptr<sim::PbocCard> card) : card_(std::move(card)) {}
  sim::Bytes Atr() const override { return card_->Atr(); }
  void Reset() override { card_->Reset(); }
  sim::Bytes Process(const sim::Apdu& apdu) override {
    ++count;
    return card_->Process(apdu);
  }
  std::size_t count = 0;

 private:
  std::shared_ptr<sim::PbocCard> card_;
};

bool Transaction() {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  char field55[MIREQ_ARQC_SIZE];
  int field55_length = 0;
  return ICCardPowerOn(0, 5, atr.data(), &atr_length) == 0 &&
         ICCardReadInfo(0, 5, "AEGU", info, &info_length) == 0 &&
         ICCardGenARQC(0, 5, kTransaction, field55, &field55_length) == 0 && ICCardPowerOff() == 0;
}

bool OneApdu() {
  std::array<unsigned char, 512> response{};
  int length = 0;
  return ICCardSendCommand(0, kSelect.data(), static_cast<int>(kSelect.size()), response.data(),
                           &length) == 0;
}

// The iterations of one route with the card in the reader (powered on first for the single
// APDU), and the APDUs of one iteration; after_each is the route's own chore between them.
template <bool kWhole, typename AfterEach>
void Measure(benchmark::State& state, CountingCard& card, AfterEach after_each) {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  if (!kWhole && ICCardPowerOn(0, 5, atr.data(), &atr_length) != 0) state.SkipWithError("power");
  card.count = 0;
  for (auto _ : state) {
    if (!(kWhole ? Transaction() : OneApdu())) {
      state.SkipWithError("exchange failed");
      break;
    }
    after_each();
  }
  // Per APDU: seconds per iteration divided by the APDUs of one iteration.
  state.counters["apdus_per_iteration"] =
      static_cast<double>(card.count) / static_cast<double>(state.iterations());
}

// The HID route, in process: the module's framing and the simulated reader, no transport.
template <bool kWhole>
void BM_Hid(benchmark::State& state) {
  session::ResetReaderContext();
  sim::Simulator simulator;
  sim::VirtualHid device(simulator, platform::SystemClock());
  auto card = std::make_shared<CountingCard>(std::make_shared<sim::PbocCard>());
  simulator.WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card); });
  session::Hid().Attach(device, platform::SystemClock());
  Measure<kWhole>(state, *card, [&] { simulator.ClearRecording(); });
  session::ResetReaderContext();
}

testing::PcscDaemon& Daemon(std::string& why) {
  static testing::PcscDaemon daemon;
  static const std::string started = daemon.Start();
  why = started;
  return daemon;
}

template <bool kWhole>
void BM_Pcsc(benchmark::State& state) {
  std::string why;
  testing::PcscDaemon& daemon = Daemon(why);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  session::ResetReaderContext();
  auto card = std::make_shared<CountingCard>(std::make_shared<sim::PbocCard>());
  testing::VpcdCardInReader in_reader(daemon, sim::MakeVpcdCpuCard(card, true));
  if (!in_reader.ready() || session::UsePcscSetting(testing::kVpcdReader0) != 0) {
    state.SkipWithError("the card is not in the reader");
    return;
  }
  Measure<kWhole>(state, *card, [] {});
  session::ResetReaderContext();
}

BENCHMARK(BM_Hid<true>)->Name("BM_PbocTransaction_Hid")->UseRealTime();
BENCHMARK(BM_Pcsc<true>)->Name("BM_PbocTransaction_Pcsc")->UseRealTime();
BENCHMARK(BM_Hid<false>)->Name("BM_Apdu_Hid")->UseRealTime();
BENCHMARK(BM_Pcsc<false>)->Name("BM_Apdu_Pcsc")->UseRealTime();

}  // namespace
