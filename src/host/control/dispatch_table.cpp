#include "host/control/dispatch_table.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "core/call_turn.h"

namespace mireq::control {

namespace {

using Control = CMireq_GetCardInfoCtrl;
using Args = std::span<const Variant>;
using Properties = ControlProperties;

// Works out a property's declared type from the C++ type of the field, so a table row cannot
// disagree with its field. Field is a pointer to member; cv and reference qualifiers are stripped
// because the comparisons below need the exact type. It is constexpr and needs no Properties
// object.
template <auto Field>
constexpr VarType PropertyType() {
  using T = std::remove_cvref_t<decltype(std::declval<Properties>().*Field)>;
  if constexpr (std::is_same_v<T, std::string>) {
    return VarType::kText;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return VarType::kI4;
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return VarType::kI2;
  } else {
    // A field of some other type, such as a bool or a 64-bit integer, stops the build here instead
    // of being published as kUI1. To support a new type, add a branch here, in GetProperty and,
    // where a cast is not enough, in PutProperty.
    static_assert(std::is_same_v<T, std::uint8_t>);
    return VarType::kUI1;
  }
}

// One instance is made for each field, which gives a plain function pointer that fits Member::get
// without storing any state. The branches mirror those of PropertyType, so the Variant returned
// has the type the table row declares.
template <auto Field>
Variant GetProperty(const Properties& p) {
  using T = std::remove_cvref_t<decltype(p.*Field)>;
  if constexpr (std::is_same_v<T, std::string>) {
    return Variant::Text(p.*Field);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return Variant::I4(p.*Field);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return Variant::I2(p.*Field);
  } else {
    return Variant::UI1(p.*Field);
  }
}

// value has the property's type already.
template <auto Field>
void PutProperty(Properties& p, const Variant& value) {
  using T = std::remove_cvref_t<decltype(p.*Field)>;
  if constexpr (std::is_same_v<T, std::string>) {
    p.*Field = value.text();
  } else {
    // The cast would narrow silently: 300 put into a uint8_t field would become 44. It relies on
    // Invoke having already converted the value to the type PropertyType gave for this same field.
    p.*Field = static_cast<T>(value.integer());
  }
}

// The field's C++ identifier is turned into text for both names, so renaming a field in
// ControlProperties also renames the property that callers look up. A row whose two names differ,
// like DISPID 36, has to be written out as a Member by hand.
#define MIREQ_PROPERTY(dispid, field)                                                            \
  Member {                                                                                       \
    dispid, #field, #field, MemberKind::kProperty, PropertyType<&Properties::field>(), {}, true, \
        nullptr, &GetProperty<&Properties::field>, &PutProperty<&Properties::field>              \
  }

// A property the type library describes and the control does not have.
#define MIREQ_TYPE_LIBRARY_PROPERTY(dispid, field)                                          \
  Member {                                                                                  \
    dispid, "", #field, MemberKind::kProperty, VarType::kText, {}, false, nullptr, nullptr, \
        nullptr                                                                             \
  }

// The preprocessor splits arguments at commas that are not inside parentheses; braces and square
// brackets do not protect them. A lambda passed as call must therefore keep its commas within
// parentheses, and a parameter list must be a named array instead of a braced list. The lambda
// must capture nothing, or it will not convert to the function pointer in Member.
#define MIREQ_METHOD(dispid, method, result, params, call)                                      \
  Member {                                                                                      \
    dispid, #method, #method, MemberKind::kMethod, result, params, true, call, nullptr, nullptr \
  }

constexpr VarType kI1 = VarType::kI1;
constexpr VarType kI4 = VarType::kI4;
constexpr VarType kText = VarType::kText;

std::int32_t I4(const Variant& v) {
  return v.integer();
}
// Used for parameters declared kI1, whose values Invoke has converted to that type, so the cast
// keeps the value.
std::int8_t I1(const Variant& v) {
  return static_cast<std::int8_t>(v.integer());
}
Variant Code(int result) {
  return Variant::I4(result);
}

// C++ has no arrays of length zero, so one placeholder element gives the empty span below
// something to point at.
constexpr Parameter kNone[] = {{"", VarType::kEmpty}};  // never used: zero-length spans below
// The explicit length 0 is what makes Invoke accept only calls without arguments for the methods
// that use this list.
constexpr std::span<const Parameter> kNoParameters(kNone, 0);
// In each of these lists an entry's position is the index the method's lambda reads, and the
// length is the exact argument count Invoke demands. Here Baud is a[2] and a call needs three
// arguments. Reordering or shortening a list means changing the lambdas that use it as well.
constexpr Parameter kConnect[] = {{"Port", kI4}, {"Extport", kI1}, {"Baud", kI4}};
// Callers must supply all four arguments, though the lambda for DISPID 3 reads just the first two.
// The others are still converted, so a pDataLen that cannot become kI4 fails the call before the
// control is reached.
constexpr Parameter kPowerOn[] = {
    {"CardType", kI4}, {"timeout", kI4}, {"pPowerOnData", kText}, {"pDataLen", kI4}};
constexpr Parameter kCardStatus[] = {{"pCardStatus", kI4}};
constexpr Parameter kSendCommand[] = {
    {"CardType", kI4}, {"psApdu", kText}, {"iApduLen", kI4}, {"psRpdu", kText}, {"piRpduLen", kI4}};
constexpr Parameter kReadInfo[] = {
    {"CardType", kI4}, {"timeout", kI4}, {"pTagList", kText}, {"pInfo", kText}, {"pInfoLen", kI4}};
constexpr Parameter kGenArqc[] = {{"CardType", kI4},
                                  {"timeout", kI4},
                                  {"pTransData", kText},
                                  {"pARQC", kText},
                                  {"pARQCLen", kI4}};
constexpr Parameter kExecScript[] = {
    {"CardType", kI4}, {"timeout", kI4}, {"pTransData", kText},   {"pARPC", kText},
    {"pTC", kText},    {"pTCLen", kI4},  {"pScriptResult", kText}};
constexpr Parameter kTransDetail[] = {{"CardType", kI4},
                                      {"timeout", kI4},
                                      {"logCount", kI4},
                                      {"pDetailInfo", kText},
                                      {"pDetailLen", kI4}};
constexpr Parameter kLoadLog[] = {
    {"CardType", kI4}, {"timeout", kI4}, {"logCount", kI4}, {"pLogInfo", kText}, {"pLogLen", kI4}};
constexpr Parameter kIdCardRead[] = {{"photoPath", kText}, {"timeout", kI4}, {"selectTimes", kI4}};
// Shared by DISPIDs 13 and 15, so a change here alters the signature of both methods.
constexpr Parameter kStripeRead[] = {{"TrackSelect", kI4},
                                     {"delimiter", kI4},
                                     {"pTrack2", kText},
                                     {"pTrack3", kText},
                                     {"timeout", kI4}};
constexpr Parameter kStripeReadT[] = {
    {"pTrack1", kText}, {"pTrack2", kText}, {"pTrack3", kText}, {"timeout", kI4}};
constexpr Parameter kEtc[] = {{"ETC_CardNum", kText}, {"timeout", kI4}};
constexpr Parameter kFwVersion[] = {{"iPort", kI4},
                                    {"iBaud", kI4},
                                    {"psExtPort", kText},
                                    {"psModuleName", kText},
                                    {"psVer", kText}};
constexpr Parameter kSelect[] = {{"Select", kI4}};
constexpr Parameter kDdd[] = {{"ddd", kText}};
constexpr Parameter kTimeout[] = {{"timeout", kI4}};
constexpr Parameter kIdCardInfo[] = {
    {"timeout", kI4}, {"ifCreatPhoto", kI4}, {"PhotoType", kI4}, {"PhotoDir", kText}};
constexpr Parameter kBeep[] = {{"durationTime", kI1}, {"intervalTime", kI1}, {"times", kI1}};
constexpr Parameter kPcscSetting[] = {{"setting", kText}};
constexpr Parameter kEventName[] = {{"ID_EN_name", kText}};

// In DISPID order.
const Member kMembers[] = {
    MIREQ_METHOD(kDispIdAboutBox, AboutBox, VarType::kEmpty, kNoParameters,
                 [](Control& c, Args) {
                   // There is no result code to wrap; the empty Variant agrees with the kEmpty
                   // result type in this row.
                   c.AboutBox();
                   return Variant();
                 }),
    MIREQ_METHOD(
        1, c_Dev_Connect, kI4, kConnect,
        [](Control& c, Args a) { return Code(c.c_Dev_Connect(I4(a[0]), I1(a[1]), I4(a[2]))); }),
    MIREQ_METHOD(2, c_Dev_Disconnect, kI4, kNoParameters,
                 [](Control& c, Args) { return Code(c.c_Dev_Disconnect()); }),
    MIREQ_METHOD(3, c_ICCardPowerOn, kI4, kPowerOn,
                 [](Control& c, Args a) { return Code(c.c_ICCardPowerOn(I4(a[0]), I4(a[1]))); }),
    MIREQ_METHOD(4, c_ICCardPowerOff, kI4, kNoParameters,
                 [](Control& c, Args) { return Code(c.c_ICCardPowerOff()); }),
    MIREQ_METHOD(5, c_ICCardGetCardStatus, kI4, kCardStatus,
                 [](Control& c, Args) { return Code(c.c_ICCardGetCardStatus()); }),
    MIREQ_METHOD(6, c_ICCardSendCommand, kI4, kSendCommand,
                 [](Control& c, Args a) {
                   // The text and its length travel as separate arguments and are passed on as
                   // given; nothing here compares iApduLen with the length of psApdu. a[3] and
                   // a[4] are not handed on.
                   return Code(c.c_ICCardSendCommand(I4(a[0]), a[1].text(), I4(a[2])));
                 }),
    MIREQ_METHOD(7, c_ICCardReadInfo, kI4, kReadInfo,
                 [](Control& c, Args a) {
                   return Code(c.c_ICCardReadInfo(I4(a[0]), I4(a[1]), a[2].text()));
                 }),
    MIREQ_METHOD(8, c_ICCardGenARQC, kI4, kGenArqc,
                 [](Control& c, Args a) {
                   return Code(c.c_ICCardGenARQC(I4(a[0]), I4(a[1]), a[2].text()));
                 }),
    MIREQ_METHOD(9, c_ICCardExecScript, kI4, kExecScript,
                 [](Control& c, Args a) {
                   // Takes four of the seven declared parameters: pARPC at index 3 is an input,
                   // while those from index 4 on are not passed.
                   return Code(c.c_ICCardExecScript(I4(a[0]), I4(a[1]), a[2].text(), a[3].text()));
                 }),
    MIREQ_METHOD(10, c_ICCardGetTransDetail, kI4, kTransDetail,
                 [](Control& c, Args a) {
                   return Code(c.c_ICCardGetTransDetail(I4(a[0]), I4(a[1]), I4(a[2])));
                 }),
    MIREQ_METHOD(11, c_ICCardGetLoadLog, kI4, kLoadLog,
                 [](Control& c, Args a) {
                   return Code(c.c_ICCardGetLoadLog(I4(a[0]), I4(a[1]), I4(a[2])));
                 }),
    MIREQ_METHOD(12, c_IDCardReadInfo, kI4, kIdCardRead,
                 [](Control& c, Args a) {
                   return Code(c.c_IDCardReadInfo(a[0].text(), I4(a[1]), I4(a[2])));
                 }),
    MIREQ_METHOD(13, c_MagStripeReadInfo, kI4, kStripeRead,
                 [](Control& c, Args a) {
                   // The timeout is a[4], not a[2], because the list is shared with the write
                   // method; the two track texts in between are skipped when reading.
                   return Code(c.c_MagStripeReadInfo(I4(a[0]), I4(a[1]), I4(a[4])));
                 }),
    MIREQ_METHOD(14, c_MagStripeReadInfo_T, kI4, kStripeReadT,
                 [](Control& c, Args a) { return Code(c.c_MagStripeReadInfo_T(I4(a[3]))); }),
    MIREQ_METHOD(15, c_MagStripeWriteInfo, kI4, kStripeRead,
                 [](Control& c, Args a) {
                   // Uses the same list as DISPID 13, but here the track texts at a[2] and a[3]
                   // are passed too.
                   return Code(c.c_MagStripeWriteInfo(I4(a[0]), I4(a[1]), a[2].text(), a[3].text(),
                                                      I4(a[4])));
                 }),
    MIREQ_METHOD(16, c_ETC_ReadCardNum, kI4, kEtc,
                 [](Control& c, Args a) { return Code(c.c_ETC_ReadCardNum(I4(a[1]))); }),
    MIREQ_METHOD(17, c_GetFwVersion, kI4, kFwVersion,
                 [](Control& c, Args a) {
                   // psExtPort at a[2] is required and converted but not passed on, hence the jump
                   // from index 1 to 3.
                   return Code(c.c_GetFwVersion(I4(a[0]), I4(a[1]), a[3].text(), a[4].text()));
                 }),
    MIREQ_METHOD(18, c_ModifiedCommandselect, kI4, kSelect,
                 [](Control& c, Args a) { return Code(c.c_ModifiedCommandselect(I4(a[0]))); }),
    MIREQ_PROPERTY(19, pPowerOnData),
    MIREQ_PROPERTY(20, pPowerDataLen),
    MIREQ_PROPERTY(21, pCardStatus),
    MIREQ_PROPERTY(22, psRpdu),
    MIREQ_PROPERTY(23, piRpduLen),
    MIREQ_PROPERTY(24, IC_CardInfo),
    MIREQ_PROPERTY(25, IC_CardInfoLen),
    MIREQ_PROPERTY(26, pARQC),
    MIREQ_PROPERTY(27, pARQCLen),
    MIREQ_PROPERTY(28, pARPC),
    MIREQ_PROPERTY(29, pTC),
    MIREQ_PROPERTY(30, pTCLen),
    MIREQ_PROPERTY(31, pScriptResult),
    MIREQ_PROPERTY(32, pDetailInfo),
    MIREQ_PROPERTY(33, pDetailLen),
    MIREQ_PROPERTY(34, pLogInfo),
    MIREQ_PROPERTY(35, pLogLen),
    Member{36,
           "IDname",
           "name",
           MemberKind::kProperty,
           kText,
           {},
           true,
           nullptr,
           &GetProperty<&Properties::IDname>,
           &PutProperty<&Properties::IDname>},
    MIREQ_PROPERTY(37, gender),
    MIREQ_PROPERTY(38, nation),
    MIREQ_PROPERTY(39, birthday),
    MIREQ_PROPERTY(40, address),
    MIREQ_PROPERTY(41, cardID),
    MIREQ_PROPERTY(42, issuingOrg),
    MIREQ_PROPERTY(43, validStart),
    MIREQ_PROPERTY(44, validEnd),
    MIREQ_PROPERTY(45, genderCode),
    MIREQ_PROPERTY(46, nationCode),
    MIREQ_PROPERTY(47, appendMsg),
    MIREQ_PROPERTY(48, pTrack2),
    MIREQ_PROPERTY(49, pTrack3),
    MIREQ_PROPERTY(50, pTrack1),
    MIREQ_PROPERTY(51, ETC_CardNum),
    MIREQ_PROPERTY(52, psVer),
    MIREQ_METHOD(53, aaa, kText, kDdd,
                 [](Control& c, Args a) { return Variant::Text(c.EmptyText(a[0].text())); }),
    MIREQ_METHOD(54, c_GetDllVersion, kI4, kNoParameters,
                 [](Control& c, Args) { return Code(c.c_GetDllVersion()); }),
    MIREQ_PROPERTY(55, Dll_Version),
    MIREQ_TYPE_LIBRARY_PROPERTY(56, ffff),
    MIREQ_PROPERTY(57, ID_CardVer),
    MIREQ_PROPERTY(58, ID_CardTag),
    MIREQ_PROPERTY(59, En_name),
    MIREQ_METHOD(60, c_M1Card_Request, kI4, kTimeout,
                 [](Control& c, Args a) { return Code(c.c_M1Card_Request(I4(a[0]))); }),
    MIREQ_PROPERTY(61, CardType),
    MIREQ_PROPERTY(62, CardUID),
    MIREQ_PROPERTY(63, UID_Len),
    MIREQ_METHOD(64, c_GetEF05data, kI4, kTimeout,
                 [](Control& c, Args a) { return Code(c.c_GetEF05data(I4(a[0]))); }),
    MIREQ_METHOD(65, c_GetEF06data, kI4, kTimeout,
                 [](Control& c, Args a) { return Code(c.c_GetEF06data(I4(a[0]))); }),
    Member{66, "", "Get_Ht_EF05data", MemberKind::kMethod, kI4, kTimeout, false, nullptr, nullptr,
           nullptr},
    MIREQ_METHOD(81, c_Get_Ht_EF05data, kI4, kTimeout,
                 [](Control& c, Args a) { return Code(c.c_Get_Ht_EF05data(I4(a[0]))); }),
    MIREQ_PROPERTY(82, HtCard_ChipNum),
    MIREQ_PROPERTY(83, HtCard_CityNum),
    MIREQ_PROPERTY(84, HtCard_Indate),
    MIREQ_PROPERTY(85, HtCard_Num),
    MIREQ_PROPERTY(86, HtCard_Org_Code),
    MIREQ_PROPERTY(87, HtCard_Org_GER),
    MIREQ_PROPERTY(88, HtCard_Org_Name),
    MIREQ_PROPERTY(89, HtCard_SafeNum),
    MIREQ_PROPERTY(90, HtCard_Standard_Ver),
    MIREQ_PROPERTY(91, HtCard_Start_Date),
    MIREQ_PROPERTY(92, HtCard_Type),
    MIREQ_PROPERTY(93, SSC_Birth_Addr),
    MIREQ_PROPERTY(94, SSC_Birth_Date),
    MIREQ_PROPERTY(95, SSC_Extend_Name),
    MIREQ_PROPERTY(96, SSC_Gender),
    MIREQ_PROPERTY(97, SSC_Name),
    MIREQ_PROPERTY(98, SSC_Nation),
    MIREQ_PROPERTY(99, SSC_Social_Security_Num),
    MIREQ_PROPERTY(100, SSC_Card_IdCode),
    MIREQ_PROPERTY(101, SSC_Card_Indate),
    MIREQ_PROPERTY(102, SSC_Card_Num),
    MIREQ_PROPERTY(103, SSC_Card_Org_Code),
    MIREQ_PROPERTY(104, SSC_Card_Standard_Ver),
    MIREQ_PROPERTY(105, SSC_Card_Start_Date),
    MIREQ_PROPERTY(106, SSC_Card_Type),
    MIREQ_METHOD(107, c_GetIdCardInfo, kI4, kIdCardInfo,
                 [](Control& c, Args a) {
                   return Code(c.c_GetIdCardInfo(I4(a[0]), I4(a[1]), I4(a[2]), a[3].text()));
                 }),
    MIREQ_METHOD(
        108, c_ICCard_Beep, kI4, kBeep,
        [](Control& c, Args a) { return Code(c.c_ICCard_Beep(I1(a[0]), I1(a[1]), I1(a[2]))); }),
    MIREQ_PROPERTY(110, IDCardInfo),
    MIREQ_PROPERTY(111, headPhotoBase64),
    MIREQ_METHOD(112, c_IDCardReadSerialNum, kI4, kNoParameters,
                 [](Control& c, Args) { return Code(c.c_IDCardReadSerialNum()); }),
    MIREQ_PROPERTY(113, ID_SerialNum_Len),
    MIREQ_PROPERTY(114, ID_SerialNum),
    MIREQ_METHOD(115, c_Mireq_GetLastErrorText, kText, kNoParameters,
                 [](Control& c, Args) { return Variant::Text(c.c_Mireq_GetLastErrorText()); }),
    MIREQ_METHOD(116, c_Mireq_UsePcscReader, kI4, kPcscSetting,
                 [](Control& c, Args a) { return Code(c.c_Mireq_UsePcscReader(a[0].text())); }),
};

#undef MIREQ_PROPERTY
#undef MIREQ_TYPE_LIBRARY_PROPERTY
#undef MIREQ_METHOD

// A separate table with its own numbering: DISPID 1 here is unrelated to DISPID 1 in kMembers, and
// FindMember does not search it. The invokers are null, so an entry only describes the event and
// must not be called through.
const Member kEventMembers[] = {
    Member{1, "ID_EN_name", "ID_EN_name", MemberKind::kMethod, VarType::kEmpty, kEventName, false,
           nullptr, nullptr, nullptr},
};

// Passing both end iterators makes std::equal compare lengths as well, so "pTC" does not match
// "pTCLen".
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folds ASCII letters only and ignores the locale: 'A' (65) becomes 'a' (97), and other bytes
    // compare exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// The span views static storage, so it and pointers to its rows do not expire when the caller
// returns.
std::span<const Member> Members() {
  return kMembers;
}

std::span<const Member> EventMembers() {
  return kEventMembers;
}

// Binary search, correct only while kMembers stays sorted by ascending signed DISPID, which is why
// -552 comes first. A row inserted out of order can make itself or other rows impossible to find.
const Member* FindMember(DispId dispid) {
  const auto it = std::lower_bound(std::begin(kMembers), std::end(kMembers), dispid,
                                   [](const Member& m, DispId id) { return m.dispid < id; });
  // lower_bound gives the first row not below the id, which need not be a match because the
  // numbering has gaps. For 109 it stops at 110, and the equality test turns that into nullptr;
  // for an id above 116 it stops at the end, which must not be dereferenced.
  return it != std::end(kMembers) && it->dispid == dispid ? &*it : nullptr;
}

std::optional<DispId> DispIdOfName(std::string_view name) {
  for (const Member& m : kMembers) {
    // Rows described only by the type library are passed over, so a name found here gives a DISPID
    // that Invoke will not reject as missing.
    if (m.in_control && SameName(m.name, name)) return m.dispid;
  }
  return std::nullopt;
}

// Unlike DispIdOfName, this does not filter on in_control, so the DISPID returned may be one that
// Invoke refuses: "ffff" gives 56, which ends in kMemberNotFound.
std::optional<DispId> TypeLibraryDispIdOfName(std::string_view name) {
  for (const Member& m : kMembers) {
    if (SameName(m.type_library_name, name)) return m.dispid;
  }
  return std::nullopt;
}

const char* DispatchStatusName(DispatchStatus status) {
  // There is no default case, so compilers that check enum switches can point out a status added
  // without a text.
  switch (status) {
    case DispatchStatus::kOk:
      return "ok";
    case DispatchStatus::kMemberNotFound:
      return "member not found";
    case DispatchStatus::kBadParamCount:
      return "bad parameter count";
    case DispatchStatus::kTypeMismatch:
      return "type mismatch";
    case DispatchStatus::kOverflow:
      return "overflow";
  }
  // Reached only for a value that is none of the enumerators, for example one cast from an
  // integer.
  return "?";
}

namespace {

// Translates the result of ConvertTo into an InvokeOutcome and records which argument failed. A
// property put passes index 0, its one argument.
InvokeOutcome Converted(const Variant& value, VarType type, std::size_t index, Variant& out) {
  switch (ConvertTo(value, type, out)) {
    case Conversion::kOk:
      return {};
    case Conversion::kTypeMismatch:
      return {DispatchStatus::kTypeMismatch, index};
    case Conversion::kOverflow:
      return {DispatchStatus::kOverflow, index};
  }
  // A Conversion value outside the three cases counts as a failure, so an unconverted value is not
  // passed on as good.
  return {DispatchStatus::kTypeMismatch, index};
}

}  // namespace

InvokeOutcome Invoke(CMireq_GetCardInfoCtrl& control, DispId dispid, unsigned kind, Args args,
                     Variant* result) {
  // Every host of the control (COM, the web bridge) comes through here: one call at a time,
  // properties included, as for the exports the methods call.
  const ControlCall turn;
  const Member* member = FindMember(dispid);
  if (member == nullptr || !member->in_control) return {DispatchStatus::kMemberNotFound};
  Variant ignored;
  Variant& out = result != nullptr ? *result : ignored;

  if (member->kind == MemberKind::kProperty) {
    if ((kind & kPropertyPut) != 0) {
      if (args.size() != 1) return {DispatchStatus::kBadParamCount};
      Variant value;
      if (auto bad = Converted(args[0], member->type, 0, value);
          bad.status != DispatchStatus::kOk) {
        return bad;
      }
      member->put(control.mutable_properties(), value);
      control.set_modified(true);
      out = Variant();
      return {};
    }
    if ((kind & (kPropertyGet | kMethod)) == 0) return {DispatchStatus::kMemberNotFound};
    if (!args.empty()) return {DispatchStatus::kBadParamCount};
    out = member->get(control.properties());
    return {};
  }

  if ((kind & (kMethod | kPropertyGet)) == 0) return {DispatchStatus::kMemberNotFound};
  if (args.size() != member->parameters.size()) return {DispatchStatus::kBadParamCount};
  std::vector<Variant> converted(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (auto bad = Converted(args[i], member->parameters[i].type, i, converted[i]);
        bad.status != DispatchStatus::kOk) {
      return bad;
    }
  }
  out = member->call(control, converted);
  return {};
}

}  // namespace mireq::control
