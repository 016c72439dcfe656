#include "host/control/control.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/call_turn.h"
#include "core/hex.h"
#include "core/result_codes.h"
#include "host/control/dispatch_table.h"
#include "host/control/summary_text.h"
#include "host/iccard_calls.h"
#include "idcard/id_card_read.h"
#include "idcard/id_library_read.h"
#include "session/card_route.h"
#include "sscard/record_layout.h"

namespace mireq::control {

namespace {

// About box texts (GBK): "关于 Mireq_GetCardInfo Control", "Mireq_GetCardInfo Control 1.0 版".
constexpr char kAboutTitle[] = "\271\330\323\332 Mireq_GetCardInfo Control";
constexpr char kAboutText[] = "Mireq_GetCardInfo Control 1.0 \260\346";

// The zero-terminated text at the start of a buffer, never read past its end.
std::string TextIn(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}
template <std::size_t N>
std::string TextIn(const char (&field)[N]) {
  return TextIn(field, N);
}

using Properties = ControlProperties;

// Reads a card file into a zero-filled buffer of its layout with read and, when it succeeds,
// copies each slot into the property the layout names (found as calls by name find it).
int ReadSlotRecord(int(MIREQ_CALL* read)(char* data, int timeout), const sscard::FileLayout& layout,
                   std::int32_t timeout, ControlProperties& properties) {
  std::vector<char> record(layout.buffer_size);
  const int result = read(record.data(), timeout);
  if (result != MIREQ_OK) return result;
  for (const sscard::RecordField& field : layout.fields) {
    const std::optional<DispId> dispid = DispIdOfName(field.property);
    const Member* member = dispid ? FindMember(*dispid) : nullptr;
    if (member == nullptr || member->put == nullptr) continue;
    member->put(properties, Variant::Text(TextIn(record.data() + field.offset, sscard::kSlotSize)));
  }
  return result;
}

// Runs call(text, &length) with a zero-filled buffer of buffer_size bytes for the text and,
// when it succeeds, stores the text and the length it reported in their properties.
template <typename Call>
int StoreTextAndLength(std::size_t buffer_size, std::string Properties::*text_property,
                       std::int32_t Properties::*length_property, ControlProperties& properties,
                       Call call) {
  std::vector<char> text(buffer_size);
  int length = 0;
  const int result = call(text.data(), &length);
  if (result != MIREQ_OK) return result;
  properties.*text_property = TextIn(text.data(), text.size());
  properties.*length_property = length;
  return result;
}

}  // namespace

IdLibraryCalls ModuleIdLibraryCalls() {
  IdLibraryCalls calls;
  // The library route of IDCardReadInfo itself, whatever the context's port number.
  calls.read_record = [](MireqIdCardRecord* record, int fingerprint, int timeout, int selectTimes) {
    idcard::CallPhotos photos(session::Context().photo_decoder);
    return idcard::ReadIdCardThroughLibrary(photos.work, record, fingerprint != 0, timeout,
                                            selectTimes);
  };
  calls.get_summary = [](char* text, int timeout, int ifCreatPhoto, int PhotoType,
                         const char* PhotoDir) {
    return GetIDCardInfo(text, timeout, ifCreatPhoto, PhotoType, PhotoDir);
  };
  return calls;
}

CMireq_GetCardInfoCtrl::CMireq_GetCardInfoCtrl() : CMireq_GetCardInfoCtrl(ModuleIdLibraryCalls()) {}

CMireq_GetCardInfoCtrl::CMireq_GetCardInfoCtrl(IdLibraryCalls id_library)
    : id_library_(std::move(id_library)) {}

void CMireq_GetCardInfoCtrl::AboutBox() {
  if (about_box_) {
    about_box_();
    return;
  }
  session::Context().message_box->Show(kAboutText, kAboutTitle);
}

int CMireq_GetCardInfoCtrl::c_Dev_Connect(std::int32_t Port, std::int8_t Extport,
                                          std::int32_t Baud) {
  return Dev_Connect(Port, static_cast<char>(Extport), Baud);
}

int CMireq_GetCardInfoCtrl::c_Dev_Disconnect() {
  return Dev_Disconnect();
}

int CMireq_GetCardInfoCtrl::c_ICCardPowerOn(std::int32_t CardType, std::int32_t timeout) {
  // Through the call behind the export with the whole reply buffer: an answer to reset longer
  // than the export's 128 bytes still fits here.
  const ExportCall turn;
  std::array<unsigned char, kReplySize> atr{};
  std::size_t length = 0;
  const int result = host::PowerOnInto(CardType, timeout, atr, length);
  if (result != MIREQ_OK) return result;
  const std::size_t count = std::min(length, kReplySize);
  properties_.pPowerOnData = HexText(Bytes(atr.data(), count));
  properties_.pPowerDataLen = static_cast<std::int32_t>(count);
  return result;
}

int CMireq_GetCardInfoCtrl::c_ICCardPowerOff() {
  return ICCardPowerOff();
}

int CMireq_GetCardInfoCtrl::c_ICCardGetCardStatus() {
  int status = 0;
  const int result = ICCardGetCardStatus(&status);
  if (result != MIREQ_OK) return result;
  properties_.pCardStatus = static_cast<std::int16_t>(static_cast<std::uint16_t>(status & 0xFFFF));
  return result;
}

int CMireq_GetCardInfoCtrl::c_ICCardSendCommand(std::int32_t /*CardType*/,
                                                const std::string& psApdu, std::int32_t iApduLen) {
  std::vector<std::uint8_t> apdu;
  if (iApduLen <= 0 || static_cast<std::size_t>(iApduLen) != psApdu.size() ||
      !HexBytes(psApdu, apdu)) {
    return MIREQ_E_INVALID_INPUT;
  }
  // As c_ICCardPowerOn: an answer longer than the export's 512 bytes still fits here.
  const ExportCall turn;
  std::array<unsigned char, kReplySize> answer{};
  std::size_t length = 0;
  const int result = host::SendCommandInto(apdu, answer, length);
  if (result != MIREQ_OK) return result;
  const std::size_t count = std::min(length, kReplySize);
  properties_.psRpdu = HexText(Bytes(answer.data(), count));
  properties_.piRpduLen = static_cast<std::int32_t>(count);
  return result;
}

int CMireq_GetCardInfoCtrl::c_ICCardReadInfo(std::int32_t CardType, std::int32_t timeout,
                                             const std::string& pTagList) {
  return StoreTextAndLength(kInfoSize, &Properties::IC_CardInfo, &Properties::IC_CardInfoLen,
                            properties_, [&](char* info, int* length) {
                              return ICCardReadInfo(CardType, timeout, pTagList.c_str(), info,
                                                    length);
                            });
}

int CMireq_GetCardInfoCtrl::c_ICCardGenARQC(std::int32_t CardType, std::int32_t timeout,
                                            const std::string& pTransData) {
  return StoreTextAndLength(kReplySize, &Properties::pARQC, &Properties::pARQCLen, properties_,
                            [&](char* arqc, int* length) {
                              return ICCardGenARQC(CardType, timeout, pTransData.c_str(), arqc,
                                                   length);
                            });
}

int CMireq_GetCardInfoCtrl::c_ICCardExecScript(std::int32_t CardType, std::int32_t timeout,
                                               const std::string& pTransData,
                                               const std::string& pARPC) {
  std::array<char, kReplySize> tc{};
  std::array<char, kReplySize> script_result{};
  int tc_length = 0;
  const int result = ICCardExecScript(CardType, timeout, pTransData.c_str(), pARPC.c_str(),
                                      tc.data(), &tc_length, script_result.data());
  if (result != MIREQ_OK) return result;
  properties_.pARPC = pARPC;
  properties_.pTC = TextIn(tc.data(), tc.size());
  properties_.pTCLen = tc_length;
  properties_.pScriptResult = TextIn(script_result.data(), script_result.size());
  return result;
}

int CMireq_GetCardInfoCtrl::c_ICCardGetTransDetail(std::int32_t CardType, std::int32_t timeout,
                                                   std::int32_t logCount) {
  return StoreTextAndLength(kInfoSize, &Properties::pDetailInfo, &Properties::pDetailLen,
                            properties_, [&](char* detail, int* length) {
                              return ICCardGetTransDetail(CardType, timeout, logCount, detail,
                                                          length);
                            });
}

int CMireq_GetCardInfoCtrl::c_ICCardGetLoadLog(std::int32_t CardType, std::int32_t timeout,
                                               std::int32_t logCount) {
  return StoreTextAndLength(kInfoSize, &Properties::pLogInfo, &Properties::pLogLen, properties_,
                            [&](char* log, int* length) {
                              return ICCardGetLoadLog(CardType, timeout, logCount, log, length);
                            });
}

int CMireq_GetCardInfoCtrl::c_IDCardReadInfo(const std::string& photoPath, std::int32_t timeout,
                                             std::int32_t selectTimes) {
  auto record = std::make_unique<MireqIdCardRecord>();  // zero-filled
  // The path must fit its field with the zero byte, as the read itself demands.
  if (photoPath.size() >= sizeof record->photoPath) return MIREQ_E_PHOTO_FOLDER_MISSING;
  std::memcpy(record->photoPath, photoPath.data(), photoPath.size());
  const int result = session::OnHid()
                         ? IDCardReadInfo(record.get(), 0, timeout, selectTimes)
                         : id_library_.read_record(record.get(), 0, timeout, selectTimes);
  if (result != MIREQ_OK) return result;
  SetIdPropertiesFromRecord(*record);
  return result;
}

void CMireq_GetCardInfoCtrl::SetIdPropertiesFromRecord(const MireqIdCardRecord& record) {
  ControlProperties& p = properties_;
  p.IDname = TextIn(record.IDname);
  p.En_name = TextIn(record.En_name);
  p.gender = TextIn(record.gender);
  p.nation = TextIn(record.nation);
  p.birthday = TextIn(record.birthday);
  p.address = TextIn(record.address);
  p.cardID = TextIn(record.cardID);
  p.issuingOrg = TextIn(record.issuingOrg);
  p.validStart = TextIn(record.validStart);
  p.validEnd = TextIn(record.validEnd);
  p.genderCode = TextIn(record.genderCode);
  p.nationCode = TextIn(record.nationCode);
  p.ID_CardVer = TextIn(record.ID_CardVer);
  p.ID_CardTag = TextIn(record.ID_CardTag);
  p.appendMsg = TextIn(record.appendMsg);
  p.headPhotoBase64 = TextIn(record.headPhotoBase64);
}

int CMireq_GetCardInfoCtrl::c_MagStripeReadInfo(std::int32_t TrackSelect, std::int32_t delimiter,
                                                std::int32_t timeout) {
  std::vector<char> track2(kTrackSize);
  std::vector<char> track3(kTrackSize);
  const int result =
      MagStripeReadInfo(TrackSelect, delimiter, track2.data(), track3.data(), timeout);
  if (result != MIREQ_OK) return result;
  properties_.pTrack2 = TextIn(track2.data(), track2.size());
  properties_.pTrack3 = TextIn(track3.data(), track3.size());
  return result;
}

int CMireq_GetCardInfoCtrl::c_MagStripeReadInfo_T(std::int32_t timeout) {
  std::vector<char> track1(kTrackSize);
  std::vector<char> track2(kTrackSize);
  std::vector<char> track3(kTrackSize);
  if (!session::OnHid()) {
    const int result = MagStripeReadInfo_T(track1.data(), track2.data(), track3.data(), timeout);
    if (result != MIREQ_OK) return result;
  }
  properties_.pTrack1 = TextIn(track1.data(), track1.size());
  properties_.pTrack2 = TextIn(track2.data(), track2.size());
  properties_.pTrack3 = TextIn(track3.data(), track3.size());
  return MIREQ_OK;
}

int CMireq_GetCardInfoCtrl::c_MagStripeWriteInfo(std::int32_t TrackSelect, std::int32_t delimiter,
                                                 const std::string& pTrack2,
                                                 const std::string& pTrack3, std::int32_t timeout) {
  std::string track2 = pTrack2;
  std::string track3 = pTrack3;
  return MagStripeWriteInfo(TrackSelect, delimiter, track2.data(), track3.data(), timeout);
}

int CMireq_GetCardInfoCtrl::c_ETC_ReadCardNum(std::int32_t timeout) {
  std::array<char, 64> number{};
  const int result = ETC_ReadCardNum(number.data(), timeout);
  if (result != MIREQ_OK) return result;
  properties_.ETC_CardNum = TextIn(number.data(), number.size());
  return result;
}

int CMireq_GetCardInfoCtrl::c_GetFwVersion(std::int32_t iPort, std::int32_t iBaud,
                                           const std::string& psModuleName,
                                           const std::string& psVer) {
  if (session::OnHid()) {
    properties_.psVer = psVer;
    return MIREQ_OK;
  }
  std::array<char, kVersionSize> version{};
  std::string module_name = psModuleName;
  const int result = GetFwVersion(iPort, iBaud, nullptr, module_name.data(), version.data());
  if (result != MIREQ_OK) return result;
  properties_.psVer = TextIn(version.data(), version.size());
  return result;
}

int CMireq_GetCardInfoCtrl::c_ModifiedCommandselect(std::int32_t Select) {
  return ModifiedCommandselect(Select);
}

std::string CMireq_GetCardInfoCtrl::EmptyText(const std::string&) {
  return std::string();
}

std::string CMireq_GetCardInfoCtrl::c_Mireq_GetLastErrorText() {
  std::array<char, MIREQ_LAST_ERROR_TEXT_SIZE> text{};
  if (Mireq_GetLastErrorText(text.data(), static_cast<int>(text.size())) != MIREQ_OK) return {};
  return text.data();
}

int CMireq_GetCardInfoCtrl::c_Mireq_UsePcscReader(const std::string& setting) {
  return Mireq_UsePcscReader(setting.c_str());
}

int CMireq_GetCardInfoCtrl::c_GetDllVersion() {
  properties_.Dll_Version = MIREQ_DLL_VERSION_TEXT;
  return MIREQ_OK;
}

int CMireq_GetCardInfoCtrl::c_M1Card_Request(std::int32_t timeout) {
  // Room for the longest UID the reader reports (10 bytes, 20 characters) and its zero.
  std::array<char, kUidSize> uid{};
  unsigned char type = 0;
  unsigned char uid_length = 0;
  const int result = M1Card_Request(timeout, &type, uid.data(), &uid_length);
  if (result != MIREQ_OK) return result;
  properties_.CardType = type;
  properties_.CardUID = TextIn(uid.data(), uid.size());
  properties_.UID_Len = uid_length;
  return result;
}

int CMireq_GetCardInfoCtrl::c_GetEF05data(std::int32_t timeout) {
  return ReadSlotRecord(&GetEF05data, sscard::kSocialSecurityEf05, timeout, properties_);
}

int CMireq_GetCardInfoCtrl::c_GetEF06data(std::int32_t timeout) {
  return ReadSlotRecord(&GetEF06data, sscard::kSocialSecurityEf06, timeout, properties_);
}

int CMireq_GetCardInfoCtrl::c_Get_Ht_EF05data(std::int32_t timeout) {
  return ReadSlotRecord(&Get_Ht_EF05data, sscard::kHealthEf05, timeout, properties_);
}

int CMireq_GetCardInfoCtrl::c_GetIdCardInfo(std::int32_t timeout, std::int32_t ifCreatPhoto,
                                            std::int32_t PhotoType, const std::string& PhotoDir) {
  // Emptied before the read and left empty when it fails; the head photo text and
  // IDCardInfo are not this method's.
  SummaryIdFields& id = properties_;
  id = SummaryIdFields();
  std::vector<char> summary(kSummaryBufferSize);
  const int result =
      id_library_.get_summary(summary.data(), timeout, ifCreatPhoto, PhotoType, PhotoDir.c_str());
  if (result != MIREQ_OK) return result;
  id = MapSummaryText(TextIn(summary.data(), summary.size()));
  return result;
}

int CMireq_GetCardInfoCtrl::c_ICCard_Beep(std::int8_t durationTime, std::int8_t intervalTime,
                                          std::int8_t times) {
  return ICCard_Beep(static_cast<unsigned char>(durationTime),
                     static_cast<unsigned char>(intervalTime), static_cast<unsigned char>(times));
}

int CMireq_GetCardInfoCtrl::c_IDCardReadSerialNum() {
  std::array<char, kVersionSize> text{};
  unsigned char length = 0;
  const int result = IDCardReadSerialNum(&length, text.data());
  if (result != MIREQ_OK) return result;
  properties_.ID_SerialNum_Len = length;
  properties_.ID_SerialNum = TextIn(text.data(), text.size());
  return result;
}

}  // namespace mireq::control
