#include "pboc/application.h"

#include <algorithm>

namespace mireq::pboc {

namespace {

constexpr Tag kFciTemplate = 0x6F;
constexpr Tag kDfName = 0x84;
constexpr Tag kFciProprietary = 0xA5;
constexpr Tag kApplicationLabel = 0x50;
constexpr Tag kPdolTag = 0x9F38;
constexpr Tag kIssuerDiscretionary = 0xBF0C;
constexpr Tag kLogEntry = 0x9F4D;
constexpr Tag kGpoFormat1 = 0x80;

Result AnalyseFci(PbocState& state, Bytes answer) {
  Bytes fci, name, proprietary, label;
  if (Result r = FindTag(answer, kFciTemplate, fci); r != MIREQ_OK) return r;
  if (Result r = FindTag(fci, kDfName, name); r != MIREQ_OK) return r;
  if (Result r = FindTag(fci, kFciProprietary, proprietary); r != MIREQ_OK) return r;
  if (Result r = FindTag(proprietary, kApplicationLabel, label); r != MIREQ_OK) return r;

  Bytes pdol;
  state.has_pdol = FindTag(proprietary, kPdolTag, pdol) == MIREQ_OK;
  state.pdol.present = false;
  if (state.has_pdol) state.pdol.Set(pdol);

  Bytes discretionary, log_entry;
  if (FindTag(proprietary, kIssuerDiscretionary, discretionary) == MIREQ_OK &&
      FindTag(discretionary, kLogEntry, log_entry) == MIREQ_OK && !log_entry.empty()) {
    state.log_sfi = log_entry[0];
  }
  return BuildGpoData(state.has_pdol, state.pdol.view(), state.calendar->Today(), state.gpo_data);
}

bool RecordsComplete(const PbocState& state, std::string_view record_letters) {
  if (!state.card.risk1.value.present || !state.card.risk2.value.present) return false;
  return std::all_of(record_letters.begin(), record_letters.end(),
                     [&](char letter) { return state.card.fields.Has(letter); });
}

}  // namespace

PbocState& ProcessPbocState() {
  static PbocState state;
  return state;
}

Result SelectApplication(CardPort& port, PbocState& state, std::int32_t timeout_s,
                         bool analyse_fci) {
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  std::size_t length = 0;
  const Apdu select{0x00, 0xA4, 0x04, 0x00, kApplicationId, 0};
  if (Result r = port.Exchange(timeout_s, select, answer, length); r != MIREQ_OK) return r;
  const Bytes reply(answer.data(), length);
  const std::uint16_t sw = StatusWord(reply);
  if (analyse_fci) {
    state.select_status = sw;
    const std::array<std::uint8_t, 2> status = {static_cast<std::uint8_t>(sw >> 8),
                                                static_cast<std::uint8_t>(sw & 0xFF)};
    state.card.fields.Store(kStatusLetter, status);
  }
  if (sw != kSwOk) return MIREQ_E_SELECT_AID_FAILED;
  if (!analyse_fci) return MIREQ_OK;
  return AnalyseFci(state, AnswerData(reply));
}

Result GetProcessingOptions(CardPort& port, PbocState& state, std::int32_t timeout_s) {
  state.has_aip = false;
  state.afl_count = 0;
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  std::size_t length = 0;
  const Apdu gpo{0x80, 0xA8, 0x00, 0x00, state.gpo_data.view(), 0};
  if (Result r = port.Exchange(timeout_s, gpo, answer, length); r != MIREQ_OK) return r;
  const Bytes reply(answer.data(), length);
  if (StatusWord(reply) != kSwOk) return MIREQ_E_GPO_FAILED;
  Bytes value;
  if (FindTag(AnswerData(reply), kGpoFormat1, value) != MIREQ_OK || value.size() < 2) {
    return MIREQ_E_DATA_NOT_FOUND;
  }
  state.aip = {value[0], value[1]};
  state.has_aip = true;
  for (std::size_t at = 2; at + 4 <= value.size() && state.afl_count < kMaxAflEntries; at += 4) {
    state.afl[state.afl_count++] = {value[at], value[at + 1], value[at + 2], value[at + 3]};
  }
  return MIREQ_OK;
}

Result ReadRecords(CardPort& port, PbocState& state, std::int32_t timeout_s,
                   std::string_view record_letters) {
  state.card.ClearRiskData();
  state.records.count = 0;
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  for (std::size_t e = 0; e < state.afl_count; ++e) {
    const AflEntry& entry = state.afl[e];
    for (unsigned record = entry.first; record <= entry.last; ++record) {
      if (RecordsComplete(state, record_letters)) return MIREQ_OK;
      const Apdu read{0x00, 0xB2, static_cast<std::uint8_t>(record), ReadRecordP2(entry.sfi_byte),
                      {},   0};
      std::size_t length = 0;
      const Result r = port.Exchange(timeout_s, read, answer, length);
      if (r == MIREQ_E_CHECK_BYTE_WRONG)
        continue;  // a damaged reply costs one record, not the read
      if (r != MIREQ_OK) return r;
      const Bytes reply(answer.data(), length);
      if (StatusWord(reply) != kSwOk) return MIREQ_E_APDU_NOT_SUPPORTED;

      if (state.records.count == kMaxStoredRecords || length > kMaxRecordLength) {
        return MIREQ_E_BUFFER_TOO_SMALL;
      }
      StoredRecord& stored = state.records.records[state.records.count++];
      stored.sfi = static_cast<std::uint8_t>(entry.sfi_byte >> 3);
      stored.record = static_cast<std::uint8_t>(record);
      stored.length = length;
      std::copy_n(answer.begin(), length, stored.bytes.begin());

      CardDataSink sink(state.card);
      if (Result w = WalkRecordTemplate(AnswerData(reply), state.card.object_count, sink);
          w != MIREQ_OK) {
        return w;
      }
    }
  }
  return MIREQ_OK;
}

Result GetData(CardPort& port, std::int32_t timeout_s, Tag tag, StoredValue& value) {
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  std::size_t length = 0;
  const auto p1 = static_cast<std::uint8_t>(TagSize(tag) == 2 ? tag >> 8 : tag);
  const auto p2 = static_cast<std::uint8_t>(TagSize(tag) == 2 ? tag & 0xFF : 0);
  const Apdu get_data{0x80, 0xCA, p1, p2, {}, 0};
  if (Result r = port.Exchange(timeout_s, get_data, answer, length); r != MIREQ_OK) return r;
  const Bytes reply(answer.data(), length);
  if (StatusWord(reply) != kSwOk) return MIREQ_E_APDU_NOT_SUPPORTED;
  Bytes found;
  if (FindTag(AnswerData(reply), tag, found) != MIREQ_OK) return MIREQ_E_DATA_NOT_FOUND;
  value.Set(found);
  return MIREQ_OK;
}

}  // namespace mireq::pboc
