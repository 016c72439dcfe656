#include "sscard/card_files.h"

#include <array>

#include "sscard/record_slots.h"

namespace mireq::sscard {
namespace {

// Card answers are at most a frame's data.
constexpr std::size_t kAnswerSize = 512;

struct Selection {
  std::span<const std::uint8_t> apdu;
  Result failure;
};

bool Selected(CardSession& session, std::span<const std::uint8_t> apdu) {
  std::array<std::uint8_t, kAnswerSize> answer;
  std::size_t length = 0;
  if (session.Exchange(apdu, answer, length) != MIREQ_OK) return false;
  return StatusWord(std::span(answer).first(length)) == kSwOk;
}

// One record into its slot. A missing optional record is passed over.
Result ReadRecord(CardSession& session, const RecordField& entry, char* data) {
  std::array<std::uint8_t, kAnswerSize> answer;
  std::size_t length = 0;
  const auto apdu = ReadRecordApdu(entry.record);
  if (session.Exchange(apdu, answer, length) != MIREQ_OK) return kStepRecord;
  const std::span<const std::uint8_t> reply = std::span(answer).first(length);
  const std::uint16_t sw = StatusWord(reply);
  if (sw == kSwRecordNotFound && entry.optional) return MIREQ_OK;
  std::span<const std::uint8_t> value;
  if (sw != kSwOk || RecordValue(reply, value) != MIREQ_OK) return kStepRecord;
  FillSlot(entry.rendering, value, std::span<char, kSlotSize>(data + entry.offset, kSlotSize));
  return MIREQ_OK;
}

Result ReadAfterPowerOn(CardSession& session, std::span<const Selection> selections,
                        const FileLayout& layout, char* data, std::int32_t timeout_s) {
  if (session.PowerOn(timeout_s) != MIREQ_OK) return kStepPowerOn;
  for (const Selection& selection : selections) {
    if (!Selected(session, selection.apdu)) return selection.failure;
  }
  for (const RecordField& entry : layout.fields) {
    if (entry.record == kNoRecord) continue;  // the slot stays as the caller left it
    if (const Result r = ReadRecord(session, entry, data); r != MIREQ_OK) return r;
  }
  return MIREQ_OK;
}

Result ReadFile(CardSession& session, std::span<const Selection> selections,
                const FileLayout& layout, char* data, std::int32_t timeout_s) {
  if (data == nullptr) return MIREQ_E_NULL_POINTER;
  if (session.Open() != MIREQ_OK) return kStepOpen;
  const Result result = ReadAfterPowerOn(session, selections, layout, data, timeout_s);
  session.PowerOffAndClose();
  return result;
}

}  // namespace

Result ReadSocialSecurityEf05(CardSession& session, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectSocialSecurity, kStepApplication},
                                  {kSelectEf05, kStepEf05}};
  return ReadFile(session, selections, kSocialSecurityEf05, data, timeout_s);
}

Result ReadSocialSecurityEf06(CardSession& session, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectSocialSecurity, kStepApplication},
                                  {kSelectEf06, kStepEf06}};
  return ReadFile(session, selections, kSocialSecurityEf06, data, timeout_s);
}

Result ReadHealthEf05(CardSession& session, char* data, std::int32_t timeout_s) {
  const Selection selections[] = {{kSelectMasterFile, kStepApplication},
                                  {kSelectHealthDirectory, kStepApplication},
                                  {kSelectEf05, kStepEf05}};
  return ReadFile(session, selections, kHealthEf05, data, timeout_s);
}

}  // namespace mireq::sscard
