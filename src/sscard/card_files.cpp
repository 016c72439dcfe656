#include "sscard/card_files.h"

#include <array>

#include "session/slot_link.h"
#include "sscard/record_slots.h"

namespace mireq::sscard {
namespace {

// Card answers are at most a frame's data.
constexpr std::size_t kAnswerSize = 512;

// Pairs a selection with the step number to return when it fails. The APDU is a view, so its bytes
// must outlive the read.
struct Selection {
  std::span<const std::uint8_t> apdu;
  Result failure;
};

bool Selected(session::CardPort& port, std::span<const std::uint8_t> apdu, std::int32_t timeout_s) {
  std::array<std::uint8_t, kAnswerSize> answer;
  std::size_t length = 0;
  if (port.ExchangeRaw(timeout_s, apdu, answer, length) != MIREQ_OK) return false;
  return StatusWord(std::span(answer).first(length)) == kSwOk;
}

// One record into its slot. A missing optional record is passed over.
Result ReadRecord(session::CardPort& port, const RecordField& entry, char* data,
                  std::int32_t timeout_s) {
  std::array<std::uint8_t, kAnswerSize> answer;
  std::size_t length = 0;
  const auto apdu = ReadRecordApdu(entry.record);
  if (port.ExchangeRaw(timeout_s, apdu, answer, length) != MIREQ_OK) return kStepRecord;
  const std::span<const std::uint8_t> reply = std::span(answer).first(length);
  const std::uint16_t sw = StatusWord(reply);
  if (sw == kSwRecordNotFound && entry.optional) return MIREQ_OK;
  std::span<const std::uint8_t> value;
  if (sw != kSwOk || RecordValue(reply, value) != MIREQ_OK) return kStepRecord;
  FillSlot(entry.rendering, value, std::span<char, kSlotSize>(data + entry.offset, kSlotSize));
  return MIREQ_OK;
}

Result ReadAfterPowerOn(session::CardPort& port, std::span<const Selection> selections,
                        const FileLayout& layout, char* data, std::int32_t timeout_s) {
  std::array<std::uint8_t, session::kPowerOnDataSize> atr;
  std::size_t atr_length = 0;
  if (port.PowerOn(session::kCardTypeContact, timeout_s, atr, atr_length) != MIREQ_OK) {
    return kStepPowerOn;
  }
  for (const Selection& selection : selections) {
    if (!Selected(port, selection.apdu, timeout_s)) return selection.failure;
  }
  for (const RecordField& entry : layout.fields) {
    if (entry.record == kNoRecord) continue;  // the slot stays as the caller left it
    if (const Result r = ReadRecord(port, entry, data, timeout_s); r != MIREQ_OK) return r;
  }
  return MIREQ_OK;
}

Result ReadFile(session::CardPort& port, std::span<const Selection> selections,
                const FileLayout& layout, char* data, std::int32_t timeout_s) {
  if (data == nullptr) return MIREQ_E_NULL_POINTER;
  if (port.Open() != MIREQ_OK) return kStepOpen;
  const Result result = ReadAfterPowerOn(port, selections, layout, data, timeout_s);
  port.PowerOff();
  port.Close();
  return result;
}

}  // namespace

Result ReadSocialSecurityEf05(session::CardPort& port, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectSocialSecurity, kStepApplication},
                                  {kSelectEf05, kStepEf05}};
  return ReadFile(port, selections, kSocialSecurityEf05, data, timeout_s);
}

Result ReadSocialSecurityEf06(session::CardPort& port, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectSocialSecurity, kStepApplication},
                                  {kSelectEf06, kStepEf06}};
  return ReadFile(port, selections, kSocialSecurityEf06, data, timeout_s);
}

Result ReadHealthEf05(session::CardPort& port, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectMasterFile, kStepApplication},
                                  {kSelectHealthDirectory, kStepApplication},
                                  {kSelectEf05, kStepEf05}};
  return ReadFile(port, selections, kHealthEf05, data, timeout_s);
}

}  // namespace mireq::sscard
