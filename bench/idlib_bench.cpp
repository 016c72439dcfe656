// Reads through the ID-reader library: the module's share of GetIDCardInfo against the stand-in
// library (the stand-in itself reads its card fixture at every call), and assembling the output
// text with the three Base64 texts at their largest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "idcard/head_photo.h"
#include "idcard/id_library_read.h"
#include "platform/dynamic_library.h"
#include "platform/fake_clock.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"

namespace {

// One benchmark times a whole GetIDCardInfo call without images, the other only the assembly of
// the output text from a card already in memory. The first depends on process-wide state (the
// reader context, the attached library and environment variables), so it sets these up before the
// loop and clears the context again afterwards. The second passes everything to BuildIdInfoText as
// arguments. Both stop at the first non-zero result.
void BM_GetIdCardInfoWithoutImages(benchmark::State& state) {
  mireq::session::ResetReaderContext();
  mireq::platform::FakeClock clock;
  mireq::session::IdLibrary().Attach(MIREQ_BINARY_DIR "/src/host/", clock);
  mireq::session::Context().port_number = 1001;
  ::setenv("MIREQ_SDTAPI_CARD", (mireq::sim::IdCardFixtureDir() + "/resident_id.card").c_str(), 1);
  ::unsetenv("MIREQ_SDTAPI_LOG");
  ::unsetenv("MIREQ_SDTAPI_SWITCHES");
  std::vector<char> text(MIREQ_ID_INFO_SIZE);
  for (auto _ : state) {
    if (GetIDCardInfo(text.data(), 0, 0, 0, "") != 0) {
      state.SkipWithError("GetIDCardInfo failed");
      // Leaves the loop without returning, so the clean-up below still runs after a failure.
      break;
    }
    benchmark::DoNotOptimize(text.data());
  }
  ::unsetenv("MIREQ_SDTAPI_CARD");
  // Must come before the function ends, because the library was attached with the local clock.
  mireq::session::ResetReaderContext();
}
BENCHMARK(BM_GetIdCardInfoWithoutImages);

void BM_BuildIdInfoTextWithLargestImages(benchmark::State& state) {
  mireq::sim::VirtualIdCard card;
  std::string error;
  // Loaded once, ahead of the loop, so reading the fixture file is not timed.
  if (!mireq::sim::LoadIdCard(mireq::sim::IdCardFixtureDir() + "/resident_id.card", card, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string head(mireq::idcard::kHeadBase64Capacity, 'A');
  const std::string face(mireq::idcard::kFaceBase64Capacity, 'B');
  const mireq::idcard::ImageTexts images{head, face, face};
  std::vector<char> text(MIREQ_ID_INFO_SIZE);
  for (auto _ : state) {
    if (mireq::idcard::BuildIdInfoText(card.text, &images, text) != 0) {
      state.SkipWithError("BuildIdInfoText failed");
      break;
    }
    benchmark::DoNotOptimize(text.data());
  }
  // Counts the Base64 input only, head once and face twice because face fills two of the three
  // images; the card's own text is left out of the rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(head.size() + 2 * face.size()));
}
BENCHMARK(BM_BuildIdInfoTextWithLargestImages);

}  // namespace
