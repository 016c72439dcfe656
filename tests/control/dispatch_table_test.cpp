// The control's dispatch table without a reader: names and DISPIDs, the members only the type
// library has, property reads and writes, argument conversion and the methods that never touch
// the reader.
#include "host/control/dispatch_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "session/reader_context.h"
#include "sscard/record_layout.h"

namespace mireq::control {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

Variant Get(CMireq_GetCardInfoCtrl& control, DispId id) {
  Variant value;
  const InvokeOutcome outcome = Invoke(control, id, kPropertyGet, {}, &value);
  EXPECT_EQ(outcome.status, DispatchStatus::kOk) << id;
  return value;
}

DispatchStatus Put(CMireq_GetCardInfoCtrl& control, DispId id, const Variant& value) {
  return Invoke(control, id, kPropertyPut, std::span(&value, 1), nullptr).status;
}

// Every property's value, by DISPID.
std::map<DispId, Variant> AllProperties(CMireq_GetCardInfoCtrl& control) {
  std::map<DispId, Variant> values;
  for (const Member& m : Members()) {
    if (m.kind == MemberKind::kProperty && m.in_control) values[m.dispid] = Get(control, m.dispid);
  }
  return values;
}

// The interface as hosts bind to it: "<dispid> <name> <type>" for properties, "<dispid>
// <name>(<parameter types>)" for methods, with the type library's spelling after a "/" where it
// differs and a "*" for members only the type library has.
std::string Describe(const Member& m) {
  std::string text = std::to_string(m.dispid) + " " +
                     (m.in_control ? std::string(m.name) : "*" + std::string(m.type_library_name));
  if (m.in_control && m.name != m.type_library_name) text += "/" + std::string(m.type_library_name);
  if (m.kind == MemberKind::kProperty) return text + " " + VarTypeName(m.type);
  text += "(";
  for (std::size_t i = 0; i < m.parameters.size(); ++i) {
    text += (i ? " " : "") + std::string(VarTypeName(m.parameters[i].type));
  }
  return text + ") " + VarTypeName(m.type);
}

TEST(DispatchTable, MembersAsTheTypeLibraryDescribesThem) {
  std::vector<std::string> methods;
  std::vector<std::string> properties;
  for (const Member& m : Members()) {
    (m.kind == MemberKind::kMethod ? methods : properties).push_back(Describe(m));
  }
  EXPECT_THAT(
      methods,
      ElementsAre(
          "-552 AboutBox() empty", "1 c_Dev_Connect(I4 I1 I4) I4", "2 c_Dev_Disconnect() I4",
          "3 c_ICCardPowerOn(I4 I4 text I4) I4", "4 c_ICCardPowerOff() I4",
          "5 c_ICCardGetCardStatus(I4) I4", "6 c_ICCardSendCommand(I4 text I4 text I4) I4",
          "7 c_ICCardReadInfo(I4 I4 text text I4) I4", "8 c_ICCardGenARQC(I4 I4 text text I4) I4",
          "9 c_ICCardExecScript(I4 I4 text text text I4 text) I4",
          "10 c_ICCardGetTransDetail(I4 I4 I4 text I4) I4",
          "11 c_ICCardGetLoadLog(I4 I4 I4 text I4) I4", "12 c_IDCardReadInfo(text I4 I4) I4",
          "13 c_MagStripeReadInfo(I4 I4 text text I4) I4",
          "14 c_MagStripeReadInfo_T(text text text I4) I4",
          "15 c_MagStripeWriteInfo(I4 I4 text text I4) I4", "16 c_ETC_ReadCardNum(text I4) I4",
          "17 c_GetFwVersion(I4 I4 text text text) I4", "18 c_ModifiedCommandselect(I4) I4",
          "53 aaa(text) text", "54 c_GetDllVersion() I4", "60 c_M1Card_Request(I4) I4",
          "64 c_GetEF05data(I4) I4", "65 c_GetEF06data(I4) I4", "66 *Get_Ht_EF05data(I4) I4",
          "81 c_Get_Ht_EF05data(I4) I4", "107 c_GetIdCardInfo(I4 I4 I4 text) I4",
          "108 c_ICCard_Beep(I1 I1 I1) I4", "112 c_IDCardReadSerialNum() I4",
          "115 c_Mireq_GetLastErrorText() text", "116 c_Mireq_UsePcscReader(text) I4"));
  EXPECT_THAT(
      properties,
      ElementsAre(
          "19 pPowerOnData text", "20 pPowerDataLen I4", "21 pCardStatus I2", "22 psRpdu text",
          "23 piRpduLen I4", "24 IC_CardInfo text", "25 IC_CardInfoLen I4", "26 pARQC text",
          "27 pARQCLen I4", "28 pARPC text", "29 pTC text", "30 pTCLen I4", "31 pScriptResult text",
          "32 pDetailInfo text", "33 pDetailLen I4", "34 pLogInfo text", "35 pLogLen I4",
          "36 IDname/name text", "37 gender text", "38 nation text", "39 birthday text",
          "40 address text", "41 cardID text", "42 issuingOrg text", "43 validStart text",
          "44 validEnd text", "45 genderCode text", "46 nationCode text", "47 appendMsg text",
          "48 pTrack2 text", "49 pTrack3 text", "50 pTrack1 text", "51 ETC_CardNum text",
          "52 psVer text", "55 Dll_Version text", "56 *ffff text", "57 ID_CardVer text",
          "58 ID_CardTag text", "59 En_name text", "61 CardType UI1", "62 CardUID text",
          "63 UID_Len I4", "82 HtCard_ChipNum text", "83 HtCard_CityNum text",
          "84 HtCard_Indate text", "85 HtCard_Num text", "86 HtCard_Org_Code text",
          "87 HtCard_Org_GER text", "88 HtCard_Org_Name text", "89 HtCard_SafeNum text",
          "90 HtCard_Standard_Ver text", "91 HtCard_Start_Date text", "92 HtCard_Type text",
          "93 SSC_Birth_Addr text", "94 SSC_Birth_Date text", "95 SSC_Extend_Name text",
          "96 SSC_Gender text", "97 SSC_Name text", "98 SSC_Nation text",
          "99 SSC_Social_Security_Num text", "100 SSC_Card_IdCode text", "101 SSC_Card_Indate text",
          "102 SSC_Card_Num text", "103 SSC_Card_Org_Code text", "104 SSC_Card_Standard_Ver text",
          "105 SSC_Card_Start_Date text", "106 SSC_Card_Type text", "110 IDCardInfo text",
          "111 headPhotoBase64 text", "113 ID_SerialNum_Len I4", "114 ID_SerialNum text"));
}

TEST(DispatchTable, EveryNameLeadsToItsMemberAndNoTwoNamesCollide) {
  std::set<DispId> ids;
  std::set<std::string> lower_names;
  for (const Member& m : Members()) {
    EXPECT_TRUE(ids.insert(m.dispid).second) << m.dispid;
    EXPECT_EQ(FindMember(m.dispid), &m);
    EXPECT_EQ(TypeLibraryDispIdOfName(m.type_library_name), m.dispid);
    if (!m.in_control) continue;
    EXPECT_EQ(DispIdOfName(m.name), m.dispid) << m.name;
    std::string lower(m.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lower_names.insert(lower).second) << m.name;
    EXPECT_EQ(DispIdOfName(lower), m.dispid) << "names are looked up ignoring case";
  }
  EXPECT_EQ(FindMember(0), nullptr);
  EXPECT_EQ(FindMember(60 + 1000), nullptr);
  EXPECT_EQ(DispIdOfName("c_Dev_Connect "), std::nullopt);
  EXPECT_EQ(DispIdOfName(""), std::nullopt);
}

// The card record reads fill the properties their layouts name; a name the table does not
// hold, or spells otherwise, would leave its slot unread without a word.
TEST(DispatchTable, EveryRecordSlotNamesATextPropertyOfTheControl) {
  for (const sscard::FileLayout* layout :
       {&sscard::kSocialSecurityEf05, &sscard::kSocialSecurityEf06, &sscard::kHealthEf05}) {
    std::set<std::string_view> properties;
    for (const sscard::RecordField& field : layout->fields) {
      const std::optional<DispId> dispid = DispIdOfName(field.property);
      ASSERT_TRUE(dispid) << field.property;
      const Member* member = FindMember(*dispid);
      ASSERT_NE(member, nullptr);
      EXPECT_EQ(member->name, field.property);
      EXPECT_EQ(member->kind, MemberKind::kProperty) << field.property;
      EXPECT_EQ(member->type, VarType::kText) << field.property;
      EXPECT_TRUE(properties.insert(field.property).second) << field.property;
    }
  }
}

TEST(DispatchTable, TypeLibraryOnlyNamesAndMembers) {
  // Calls by name see IDname; the type library calls the same DISPID "name".
  EXPECT_EQ(DispIdOfName("IDname"), 36);
  EXPECT_EQ(DispIdOfName("name"), std::nullopt);
  EXPECT_EQ(TypeLibraryDispIdOfName("name"), 36);
  EXPECT_EQ(TypeLibraryDispIdOfName("IDname"), std::nullopt);
  // Members the type library describes and the control does not have.
  EXPECT_EQ(DispIdOfName("ffff"), std::nullopt);
  EXPECT_EQ(DispIdOfName("Get_Ht_EF05data"), std::nullopt);
  EXPECT_EQ(TypeLibraryDispIdOfName("ffff"), 56);
  EXPECT_EQ(TypeLibraryDispIdOfName("Get_Ht_EF05data"), 66);

  CMireq_GetCardInfoCtrl control;
  const Variant timeout = Variant::I4(1);
  Variant result = Variant::I4(99);
  EXPECT_EQ(Invoke(control, 56, kPropertyGet, {}, &result).status, DispatchStatus::kMemberNotFound);
  EXPECT_EQ(Invoke(control, 56, kPropertyPut, std::span(&timeout, 1), &result).status,
            DispatchStatus::kMemberNotFound);
  EXPECT_EQ(Invoke(control, 66, kMethod, std::span(&timeout, 1), &result).status,
            DispatchStatus::kMemberNotFound);
  EXPECT_EQ(result, Variant::I4(99));
  EXPECT_FALSE(control.modified());

  ASSERT_EQ(EventMembers().size(), 1u);
  EXPECT_EQ(Describe(EventMembers()[0]), "1 *ID_EN_name(text) empty");
}

TEST(ControlProperties, InitialValues) {
  CMireq_GetCardInfoCtrl control;
  for (const auto& [id, value] : AllProperties(control)) {
    const Member& m = *FindMember(id);
    SCOPED_TRACE(m.name);
    if (id == 55) {
      EXPECT_EQ(value, Variant::Text("V1.0.1 Build 171227"));
    } else if (m.type == VarType::kText) {
      EXPECT_EQ(value, Variant::Text(""));
    } else {
      EXPECT_EQ(value.type(), m.type);
      EXPECT_EQ(value.integer(), 0);
    }
  }
  EXPECT_FALSE(control.modified());
}

TEST(ControlProperties, AHostWriteChangesOnlyThatPropertyAndMarksModified) {
  for (const Member& written : Members()) {
    if (written.kind != MemberKind::kProperty || !written.in_control) continue;
    SCOPED_TRACE(written.name);
    CMireq_GetCardInfoCtrl control;
    auto expected = AllProperties(control);
    const Variant value =
        written.type == VarType::kText ? Variant::Text("\xD5\xC5 x") : Variant::I4(7);
    ASSERT_EQ(Put(control, written.dispid, value), DispatchStatus::kOk);
    ConvertTo(value, written.type, expected[written.dispid]);
    EXPECT_EQ(AllProperties(control), expected);
    EXPECT_TRUE(control.modified());
  }
}

TEST(ControlProperties, WrittenValuesTakeThePropertyType) {
  struct Case {
    const char* name;
    DispId id;
    Variant value;
    DispatchStatus status;
    Variant stored;
  };
  const Case cases[] = {
      {"decimal text into a 32-bit property", 20, Variant::Text(" -12 "), DispatchStatus::kOk,
       Variant::I4(-12)},
      {"number into a text property", 22, Variant::I4(3000), DispatchStatus::kOk,
       Variant::Text("3000")},
      {"empty into a text property", 22, Variant(), DispatchStatus::kOk, Variant::Text("")},
      {"empty into a 32-bit property", 20, Variant(), DispatchStatus::kOk, Variant::I4(0)},
      {"16-bit limit", 21, Variant::I4(-32768), DispatchStatus::kOk, Variant::I2(-32768)},
      {"beyond 16 bits", 21, Variant::I4(40000), DispatchStatus::kOverflow, Variant::I2(0)},
      {"unsigned 8-bit", 61, Variant::I4(255), DispatchStatus::kOk, Variant::UI1(255)},
      {"beyond 8 bits", 61, Variant::I4(256), DispatchStatus::kOverflow, Variant::UI1(0)},
      {"not a number", 20, Variant::Text("12a"), DispatchStatus::kTypeMismatch, Variant::I4(0)},
      {"two signs", 20, Variant::Text("+-5"), DispatchStatus::kTypeMismatch, Variant::I4(0)},
      {"beyond 32 bits", 20, Variant::Text("2147483648"), DispatchStatus::kOverflow,
       Variant::I4(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMireq_GetCardInfoCtrl control;
    EXPECT_EQ(Put(control, c.id, c.value), c.status);
    EXPECT_EQ(Get(control, c.id), c.stored);
    EXPECT_EQ(control.modified(), c.status == DispatchStatus::kOk) << "a refused write is no write";
  }
}

TEST(ControlProperties, IdCardInfoHoldsOnlyWhatTheHostWrote) {
  CMireq_GetCardInfoCtrl control;
  EXPECT_EQ(Get(control, 110), Variant::Text(""));
  const Variant one = Variant::I4(1);
  Variant result;
  // c_GetIdCardInfo reads nothing here (no library), c_GetDllVersion succeeds; neither fills it.
  Invoke(control, 54, kMethod, {}, &result);
  const Variant args[] = {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::Text("")};
  Invoke(control, 107, kMethod, args, &result);
  EXPECT_EQ(Get(control, 110), Variant::Text(""));
  ASSERT_EQ(Put(control, 110, one), DispatchStatus::kOk);
  EXPECT_EQ(Get(control, 110), Variant::Text("1"));
}

TEST(ControlMethods, CallRules) {
  CMireq_GetCardInfoCtrl control;
  const Variant text = Variant::Text("x");
  Variant result = Variant::I4(5);
  struct Case {
    const char* name;
    DispId id;
    unsigned kind;
    std::vector<Variant> args;
    DispatchStatus status;
    std::size_t bad_argument;
  };
  const Case cases[] = {
      {"too few arguments", 1, kMethod, {Variant::I4(3)}, DispatchStatus::kBadParamCount, 0},
      {"too many arguments", 54, kMethod, {text}, DispatchStatus::kBadParamCount, 0},
      {"a put on a method", 54, kPropertyPut, {text}, DispatchStatus::kMemberNotFound, 0},
      {"no call kind", 54, 0, {}, DispatchStatus::kMemberNotFound, 0},
      {"a property read with an argument",
       20,
       kPropertyGet,
       {text},
       DispatchStatus::kBadParamCount,
       0},
      {"a property write without a value", 20, kPropertyPut, {}, DispatchStatus::kBadParamCount, 0},
      {"text where a number belongs",
       1,
       kMethod,
       {Variant::I4(3), Variant::Text("zero"), Variant::I4(9600)},
       DispatchStatus::kTypeMismatch,
       1},
      {"byte argument out of range",
       108,
       kMethod,
       {Variant::I4(1), Variant::I4(1), Variant::I4(256)},
       DispatchStatus::kOverflow,
       2},
      {"unknown DISPID", 9999, kMethod, {}, DispatchStatus::kMemberNotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InvokeOutcome outcome = Invoke(control, c.id, c.kind, c.args, &result);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.bad_argument, c.bad_argument);
    EXPECT_EQ(result, Variant::I4(5)) << "a refused call gives no result";
  }
  EXPECT_EQ(AllProperties(control), AllProperties(*std::make_unique<CMireq_GetCardInfoCtrl>()));
}

TEST(ControlMethods, AaaGivesAnEmptyTextWhateverItsArgument) {
  CMireq_GetCardInfoCtrl control;
  for (const Variant& arg : {Variant::Text("anything"), Variant::I4(42), Variant()}) {
    Variant result = Variant::I4(1);
    ASSERT_EQ(
        Invoke(control, *DispIdOfName("aaa"), kMethod | kPropertyGet, std::span(&arg, 1), &result)
            .status,
        DispatchStatus::kOk);
    EXPECT_EQ(result, Variant::Text(""));
  }
}

TEST(ControlMethods, GetDllVersionRestoresTheVersionText) {
  CMireq_GetCardInfoCtrl control;
  ASSERT_EQ(Put(control, 55, Variant::Text("changed by the host")), DispatchStatus::kOk);
  Variant result;
  ASSERT_EQ(Invoke(control, *DispIdOfName("c_GetDllVersion"), kMethod, {}, &result).status,
            DispatchStatus::kOk);
  EXPECT_EQ(result, Variant::I4(0));
  EXPECT_EQ(Get(control, *DispIdOfName("Dll_Version")), Variant::Text("V1.0.1 Build 171227"));
}

class RecordingMessageBox final : public platform::MessageBox {
 public:
  void Show(std::string_view text, std::string_view title) override {
    shown.emplace_back(std::string(title), std::string(text));
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

TEST(ControlMethods, AboutBoxShowsTheControlsNameAndVersion) {
  session::ResetReaderContext();
  RecordingMessageBox box;
  session::Context().message_box = &box;
  CMireq_GetCardInfoCtrl control;
  Variant result = Variant::I4(1);
  EXPECT_EQ(Invoke(control, kDispIdAboutBox, kMethod, {}, &result).status, DispatchStatus::kOk);
  EXPECT_EQ(result, Variant());
  // "关于 Mireq_GetCardInfo Control" / "Mireq_GetCardInfo Control 1.0 版" in GBK.
  EXPECT_THAT(box.shown, ElementsAre(Pair("\xB9\xD8\xD3\xDA Mireq_GetCardInfo Control",
                                          "Mireq_GetCardInfo Control 1.0 \xB0\xE6")));
  int custom = 0;
  control.set_about_box([&] { ++custom; });
  control.AboutBox();
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(box.shown.size(), 1u);
  session::ResetReaderContext();
}

}  // namespace
}  // namespace mireq::control
