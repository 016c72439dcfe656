// Decoding one ID card's text: the record, the summary and the face texts of both card kinds,
// and the table conversion alone.
#include <benchmark/benchmark.h>

#include "idcard/gbk.h"
#include "idcard/id_text.h"
#include "sim/card_text_builder.h"

namespace {

// Two builders turn plain field values into the RawCardText that the decoders take, one for each
// card kind. Each benchmark builds its card once before the loop, so building is not timed, and
// then decodes the same text into one reused output. DoNotOptimize keeps the returned value alive,
// and ClobberMemory makes the compiler assume that the output is read, so the writes cannot be
// dropped.
mireq::RawCardText ResidentCard() {
  mireq::ResidentCardFields f;
  f.name = "欧阳娜娜";
  f.gender_code = "2";
  f.nation_code = "01";
  f.birth_date = "19900105";
  f.address = "广东省深圳市南山区粤海街道科技园社区科苑路15号";
  // Digits 7 to 14 repeat birth_date (440305, then 19900105, then 002X), so change the two
  // together to keep the card consistent.
  f.id_number = "44030519900105002X";
  f.authority = "深圳市公安局南山分局";
  f.valid_start = "20150301";
  f.valid_end = "20350301";
  // The braces clear raw, so anything the builder leaves unwritten is the same in every run.
  mireq::RawCardText raw{};
  mireq::BuildResidentCardText(f, raw);
  return raw;
}

mireq::RawCardText ForeignCard() {
  mireq::ForeignCardFields f;
  f.english_name = "SMITH,JOHN";
  f.gender_code = "1";
  // Begins with the nationality given below, USA, so these two also change together.
  f.permit_number = "USA310085051203";
  f.nationality = "USA";
  f.chinese_name = "约翰";
  f.valid_start = "20150301";
  f.valid_end = "20250301";
  f.birth_date = "19850102";
  f.card_version = "01";
  f.authority_code = "1100";
  mireq::RawCardText raw{};
  mireq::BuildForeignCardText(f, raw);
  return raw;
}

void BM_ResidentRecord(benchmark::State& state) {
  const auto raw = ResidentCard();
  // From the second iteration on, out already holds the same texts, so the loop mostly times
  // overwriting and not a first fill.
  mireq::idcard::ResidentRecordTexts out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeResidentRecord(raw, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResidentRecord);

void BM_ResidentSummary(benchmark::State& state) {
  const auto raw = ResidentCard();
  // Needs no clearing: it is only written by the decoder and its content is not read here.
  char summary[mireq::idcard::kIdSummarySize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeResidentSummary(raw, summary));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResidentSummary);

void BM_ResidentFaceTexts(benchmark::State& state) {
  const auto raw = ResidentCard();
  mireq::idcard::ResidentFaceTexts out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeResidentFaceTexts(raw, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResidentFaceTexts);

void BM_ForeignRecord(benchmark::State& state) {
  const auto raw = ForeignCard();
  mireq::idcard::ForeignRecordTexts out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeForeignRecord(raw, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForeignRecord);

void BM_ForeignSummary(benchmark::State& state) {
  const auto raw = ForeignCard();
  char summary[mireq::idcard::kIdSummarySize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeForeignSummary(raw, summary));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForeignSummary);

// Decodes straight from raw and not from the result of BM_ForeignRecord, so the two times are
// independent of each other.
void BM_ForeignFaceTexts(benchmark::State& state) {
  const auto raw = ForeignCard();
  mireq::idcard::ForeignFaceTexts out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::DecodeForeignFaceTexts(raw, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForeignFaceTexts);

// Converts the whole card text in one call, using the same card as the resident benchmarks so that
// the times can be set side by side.
void BM_Ucs2ToGbkCardText(benchmark::State& state) {
  const auto raw = ResidentCard();
  mireq::idcard::GbkText text{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(mireq::idcard::Ucs2ToGbk(raw, &text));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Ucs2ToGbkCardText);

}  // namespace
