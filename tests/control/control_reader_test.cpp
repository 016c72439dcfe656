// Every method of the control through the dispatch table, by name and by DISPID, against the
// simulated reader: on a pty as COM3 for the serial route, and as the virtual HID device (fake
// clock) for the HID route.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "core/hex.h"
#include "host/control/dispatch_table.h"
#include "idcard/head_photo.h"
#include "pboc/application.h"
#include "platform/fake_clock.h"
#include "platform/message_box.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "session/slot_link.h"
#include "sim/ic_slots.h"
#include "sim/id_card_state.h"
#include "sim/pboc_card.h"
#include "sim/record_cards.h"
#include "sim/stripe_head.h"
#include "sim/virtual_hid.h"
#include "sim/vpcd_card.h"
#include "support/fake_pcsc.h"
#include "support/simulated_reader.h"

namespace mireq::control {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";
// SELECT of the debit application.
constexpr char kSelectDebit[] = "00A4040008A00000033301010100";
constexpr char kPcscReader[] = "Contact Reader 00 00";

const std::string kGbkZhangSan = "\xD5\xC5\xC8\xFD";  // 张三
const std::string kGbkMale = "\xC4\xD0";              // 男

std::string Str(const sim::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Variant I(std::int32_t v) {
  return Variant::I4(v);
}
Variant T(std::string v) {
  return Variant::Text(std::move(v));
}

enum class Route { kSerial, kHid };
enum class Lookup { kByName, kByDispId };

class RecordingMessageBox final : public platform::MessageBox {
 public:
  void Show(std::string_view text, std::string_view) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

// The simulated reader on COM3 and as the HID device, a control, and a fresh current folder
// for the ID card work files.
class ControlReader : public mireq::testing::SimulatedReaderTest {
 public:
  // The cases below reach the reader and the helpers through the fixture.
  using SimulatedReaderTest::Heard;
  using SimulatedReaderTest::HeardLines;
  using SimulatedReaderTest::HeardLinesAtLeast;
  using SimulatedReaderTest::reader;

 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    session::ResetCardSlots();
    pboc::ProcessPbocState() = pboc::PbocState{};
    hid_ = std::make_unique<sim::VirtualHid>(reader(), clock_);
    session::Hid().Attach(*hid_, clock_);
    session::Context().message_box = &messages;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    folder_ = fs::path(::testing::TempDir()) / ("control_" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The decoder is looked up beside the program; load it before the current folder moves
    // (a program started by a relative path knows its folder only relative to the start).
    ASSERT_EQ(session::Context().photo_decoder.Prepare(idcard::PhotoChain::kSinglePhoto), 0);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
    session::ResetCardSlots();
    SimulatedReaderTest::TearDown();
  }

 public:
  void Connect() { ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0); }
  void Ic(const std::function<void(sim::IcCards&)>& fn) {
    reader().WithReader([&](sim::Reader& r) { fn(r.state().ic); });
  }
  void Stripe(const std::function<void(sim::StripeHeadState&)>& fn) {
    reader().WithReader([&](sim::Reader& r) { fn(r.state().stripe); });
  }
  void PutIdCard(const std::string& fixture) {
    sim::VirtualIdCard card;
    std::string error;
    ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + fixture, card, error)) << error;
    reader().WithReader([&](sim::Reader& r) { r.state().id.card = card; });
  }
  std::shared_ptr<sim::PbocCard> PoweredPbocCard() {
    auto card = std::make_shared<sim::PbocCard>();
    Ic([&](sim::IcCards& ic) { ic.contact.Insert(card); });
    std::array<unsigned char, 128> atr{};
    int length = 0;
    EXPECT_EQ(ICCardPowerOn(0, 2, atr.data(), &length), 0);
    return card;
  }

  // Calls a member by name (as the control's names resolve) or by DISPID.
  InvokeOutcome Call(Lookup lookup, std::string_view name, DispId dispid,
                     const std::vector<Variant>& args, Variant& result) {
    DispId id = dispid;
    if (lookup == Lookup::kByName) {
      const auto found = DispIdOfName(name);
      EXPECT_TRUE(found.has_value()) << name;
      if (!found) return {DispatchStatus::kMemberNotFound};
      id = *found;
    }
    return Invoke(control, id, kMethod | kPropertyGet, args, &result);
  }
  int CallCode(std::string_view name, const std::vector<Variant>& args) {
    Variant result;
    EXPECT_EQ(Call(Lookup::kByName, name, 0, args, result).status, DispatchStatus::kOk) << name;
    return result.integer();
  }
  Variant Property(std::string_view name) {
    Variant value;
    EXPECT_EQ(Invoke(control, *DispIdOfName(name), kPropertyGet, {}, &value).status,
              DispatchStatus::kOk);
    return value;
  }
  void Write(std::string_view name, const Variant& value) {
    ASSERT_EQ(
        Invoke(control, *DispIdOfName(name), kPropertyPut, std::span(&value, 1), nullptr).status,
        DispatchStatus::kOk);
  }

  // A standard (PC/SC) reader with a debit card, serving the IC card methods from the moment
  // the module is told to use it.
  void UsePcscService() {
    pcsc.Add(kPcscReader, sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true));
    session::Context().pcsc.UseService(pcsc);
  }
  std::string LastErrorText() {
    Variant text;
    EXPECT_EQ(Call(Lookup::kByName, "c_Mireq_GetLastErrorText", 0, {}, text).status,
              DispatchStatus::kOk);
    return text.text();
  }

  platform::FakeClock clock_;
  mireq::testing::FakePcsc pcsc;
  std::unique_ptr<sim::VirtualHid> hid_;
  RecordingMessageBox messages;
  CMireq_GetCardInfoCtrl control;
  fs::path folder_;
  fs::path previous_;
};

struct MethodCase {
  std::string name;
  DispId dispid;
  Route route;
  std::vector<Variant> args;
  // Puts cards in place and runs the calls before; may complete args.
  std::function<void(ControlReader&, std::vector<Variant>&)> setup;
  Variant result;
  std::function<void(ControlReader&, const ControlProperties&)> check;
};

std::vector<MethodCase> MethodCases() {
  using F = ControlReader;
  using P = ControlProperties;
  using Args = std::vector<Variant>;
  auto nothing = [](F&, Args&) {};
  auto powered_card = [](F& f, Args&) { f.PoweredPbocCard(); };
  auto standing_stripe = [](F& f, Args&) {
    f.Stripe([](sim::StripeHeadState& s) { s.standing = sim::SampleStripeCard(); });
  };
  auto social_security_card = [](F& f, Args&) {
    f.Ic([](sim::IcCards& ic) { ic.contact.Insert(sim::MakeSocialSecurityCard()); });
  };
  return {
      {"AboutBox",
       kDispIdAboutBox,
       Route::kHid,
       {},
       nothing,
       Variant(),
       [](F& f, const P&) { EXPECT_EQ(f.messages.shown.size(), 1u); }},
      {"c_Dev_Connect",
       1,
       Route::kHid,
       {I(3), Variant::I1('0'), I(9600)},
       nothing,
       I(0),
       [](F&, const P&) {
         EXPECT_EQ(session::PortNumber(), 3);
         EXPECT_TRUE(session::Serial().IsOpen());
       }},
      {"c_Dev_Disconnect",
       2,
       Route::kSerial,
       {},
       nothing,
       I(0),
       [](F&, const P&) { EXPECT_EQ(session::PortNumber(), -1); }},
      {"c_ICCardPowerOn",
       3,
       Route::kSerial,
       {I(0), I(2), T(""), I(0)},
       [](F& f, Args&) {
         f.Ic([](sim::IcCards& ic) {
           ic.contact.Insert(std::make_shared<sim::RecordCard>(sim::Bytes{0x3B, 0x6E, 0x00}));
         });
       },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.pPowerOnData, "3B6E00");
         EXPECT_EQ(p.pPowerDataLen, 3);
       }},
      {"c_ICCardPowerOff",
       4,
       Route::kSerial,
       {},
       powered_card,
       I(0),
       [](F& f, const P&) {
         EXPECT_FALSE(
             f.reader().WithReader([](sim::Reader& r) { return r.state().ic.contact.powered; }));
       }},
      {"c_ICCardGetCardStatus",
       5,
       Route::kSerial,
       {I(0)},
       [](F& f, Args&) {
         f.Write("pCardStatus", I(77));
         f.PoweredPbocCard();
       },
       I(0),
       [](F&, const P& p) { EXPECT_EQ(p.pCardStatus, 1); }},
      {"c_ICCardSendCommand",
       6,
       Route::kSerial,
       {I(0), T(kSelectDebit), I(sizeof kSelectDebit - 1), T(""), I(0)},
       powered_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_THAT(p.psRpdu, StartsWith("6F"));
         EXPECT_THAT(p.psRpdu, EndsWith("9000"));
         EXPECT_EQ(static_cast<std::size_t>(p.piRpduLen) * 2, p.psRpdu.size());
       }},
      {"c_ICCardReadInfo",
       7,
       Route::kSerial,
       {I(0), I(5), T("AU"), T(""), I(0)},
       powered_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.IC_CardInfo, "A0166212345678901234U0049000");
         EXPECT_EQ(p.IC_CardInfoLen, 28);
       }},
      {"c_ICCardGenARQC",
       8,
       Route::kSerial,
       {I(0), I(5), T(kTransaction), T(""), I(0)},
       [](F& f, Args&) {
         f.PoweredPbocCard();
         static char info[MIREQ_CARD_INFO_SIZE];
         int length = 0;
         ASSERT_EQ(ICCardReadInfo(0, 5, "A", info, &length), 0);
       },
       I(0),
       [](F&, const P& p) {
         EXPECT_THAT(p.pARQC, StartsWith("9F2608"));
         EXPECT_EQ(static_cast<std::size_t>(p.pARQCLen), p.pARQC.size());
       }},
      {"c_ICCardExecScript",
       9,
       Route::kSerial,
       {I(0), I(5), T(kTransaction), T(""), T(""), I(0), T("")},
       [](F& f, Args& args) {
         const auto card = f.PoweredPbocCard();
         static char info[MIREQ_CARD_INFO_SIZE];
         int length = 0;
         ASSERT_EQ(ICCardReadInfo(0, 5, "A", info, &length), 0);
         char field55[MIREQ_ARQC_SIZE];
         ASSERT_EQ(ICCardGenARQC(0, 5, kTransaction, field55, &length), 0);
         std::vector<std::uint8_t> arqc;
         ASSERT_TRUE(HexBytes(std::string(field55).substr(6, 16), arqc));
         const std::uint8_t approved[2] = {'0', '0'};
         const auto arpc = card->IssuerArpc(arqc, approved);
         args[3] = T("910A" + HexText(arpc) + "3030" +
                     "7218"
                     "9F180400000001"
                     "860F84DA9F790A00000002000011223344");
       },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.pScriptResult, "DF31052000000001");
         EXPECT_THAT(p.pARPC, StartsWith("910A"));
         EXPECT_EQ(p.pTC, "");
         EXPECT_EQ(p.pTCLen, 0);
       }},
      {"c_ICCardGetTransDetail",
       10,
       Route::kSerial,
       {I(0), I(5), I(3), T(""), I(0)},
       powered_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_THAT(p.pDetailInfo, HasSubstr("X00500015|P012"));
         EXPECT_EQ(static_cast<std::size_t>(p.pDetailLen), p.pDetailInfo.size());
       }},
      {"c_ICCardGetLoadLog",
       11,
       Route::kSerial,
       {I(0), I(5), I(3), T(""), I(0)},
       powered_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_THAT(p.pLogInfo, StartsWith("R0040156S006241201"));
         EXPECT_EQ(static_cast<std::size_t>(p.pLogLen), p.pLogInfo.size());
       }},
      {"c_IDCardReadInfo",
       12,
       Route::kHid,
       {T("photos/head.jpg"), I(1), I(1)},
       // The photo decoder stand-in lies beside the test program (tests/CMakeLists.txt).
       [](F& f, Args&) { f.PutIdCard("resident_id.card"); },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.IDname, kGbkZhangSan);
         EXPECT_EQ(p.gender, kGbkMale);
         EXPECT_EQ(p.birthday, "19900105");
         EXPECT_EQ(p.cardID, "110101199001051239");
         EXPECT_EQ(p.validEnd, "20350301");
         EXPECT_EQ(p.genderCode, "1");
         EXPECT_EQ(p.nationCode, "01");
         EXPECT_EQ(p.ID_CardTag, "N");
         EXPECT_EQ(p.En_name, "");
         EXPECT_THAT(p.headPhotoBase64, StartsWith("/9j/"));  // a JPEG file
         EXPECT_TRUE(fs::exists("photos/head.jpg"));
       }},
      {"c_MagStripeReadInfo",
       13,
       Route::kSerial,
       {I(23), I(0), T(""), T(""), I(2)},
       standing_stripe,
       I(0),
       [](F&, const P& p) {
         EXPECT_THAT(p.pTrack2, HasSubstr(sim::SampleStripeCard().track2));
         EXPECT_THAT(p.pTrack3, HasSubstr(sim::SampleStripeCard().track3));
         EXPECT_EQ(p.pTrack1, "");
       }},
      {"c_MagStripeReadInfo_T",
       14,
       Route::kSerial,
       {T(""), T(""), T(""), I(2)},
       standing_stripe,
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.pTrack1, sim::SampleStripeCard().track1);
         EXPECT_EQ(p.pTrack2, sim::SampleStripeCard().track2);
         EXPECT_EQ(p.pTrack3, sim::SampleStripeCard().track3);
       }},
      {"c_MagStripeWriteInfo",
       15,
       Route::kSerial,
       {I(23), I(0), T("6222020099998888=30121010000000000"), T(""), I(2)},
       standing_stripe,
       I(0),
       [](F& f, const P&) {
         const auto written =
             f.reader().WithReader([](sim::Reader& r) { return r.state().stripe.written; });
         ASSERT_TRUE(written.has_value());
         EXPECT_EQ(written->track2, "6222020099998888=30121010000000000");
       }},
      {"c_ETC_ReadCardNum",
       16,
       Route::kSerial,
       {T(""), I(2)},
       [](F& f, Args&) {
         f.Ic([](sim::IcCards& ic) {
           ic.field.Insert(
               sim::MakeEtcCard({0x44, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10}));
         });
         std::array<unsigned char, 128> atr{};
         int length = 0;
         ASSERT_EQ(ICCardPowerOn(1, 2, atr.data(), &length), 0);
       },
       I(0),
       [](F&, const P& p) { EXPECT_EQ(p.ETC_CardNum, "440123456789ABCDEF10"); }},
      {"c_GetFwVersion",
       17,
       Route::kSerial,
       {I(3), I(9600), T(""), T("CK"), T("")},
       nothing,
       I(0),
       [](F&, const P& p) { EXPECT_EQ(p.psVer, "CK-V1.0.02"); }},
      {"c_ModifiedCommandselect",
       18,
       Route::kSerial,
       {I(26)},
       nothing,
       I(0),
       [](F&, const P&) { EXPECT_EQ(session::CommandSet(), 26); }},
      {"aaa", 53, Route::kSerial, {T("ddd")}, nothing, T(""), [](F&, const P&) {}},
      {"c_GetDllVersion",
       54,
       Route::kSerial,
       {},
       [](F& f, Args&) { f.Write("Dll_Version", T("")); },
       I(0),
       [](F&, const P& p) { EXPECT_EQ(p.Dll_Version, "V1.0.1 Build 171227"); }},
      {"c_M1Card_Request",
       60,
       Route::kSerial,
       {I(500)},
       [](F& f, Args&) {
         // A ten-byte UID: twenty characters of Hex text.
         f.Ic([](sim::IcCards& ic) {
           ic.m1 = std::make_shared<sim::M1Card>(
               sim::Bytes{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 0x18);
         });
       },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.CardType, 0x18);
         EXPECT_EQ(p.CardUID, "04112233445566778899");
         EXPECT_EQ(p.UID_Len, 10);
       }},
      {"c_GetEF05data",
       64,
       Route::kSerial,
       {I(3)},
       social_security_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_FALSE(p.SSC_Card_IdCode.empty());
         EXPECT_FALSE(p.SSC_Card_Num.empty());
         EXPECT_FALSE(p.SSC_Card_Indate.empty());
       }},
      {"c_GetEF06data",
       65,
       Route::kSerial,
       {I(3)},
       social_security_card,
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.SSC_Social_Security_Num, "110101199001011234");
         EXPECT_EQ(p.SSC_Name, Str(sim::kGbkZhangSan));
         EXPECT_FALSE(p.SSC_Birth_Date.empty());
       }},
      {"c_Get_Ht_EF05data",
       81,
       Route::kSerial,
       {I(3)},
       [](F& f, Args&) {
         f.Ic([](sim::IcCards& ic) { ic.contact.Insert(sim::MakeHealthCard()); });
       },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.HtCard_Org_Name, Str(sim::kGbkHealthCommission));
         EXPECT_EQ(p.HtCard_CityNum, "110100");
         EXPECT_FALSE(p.HtCard_Type.empty());
         EXPECT_FALSE(p.HtCard_Num.empty());
       }},
      {"c_ICCard_Beep",
       108,
       Route::kSerial,
       {Variant::I1(1), Variant::I1(1), Variant::I1(2)},
       nothing,
       I(0),
       [](F& f, const P&) { EXPECT_EQ(f.HeardLinesAtLeast(1).size(), 1u); }},
      {"c_IDCardReadSerialNum",
       112,
       Route::kSerial,
       {},
       [](F& f, Args&) { f.PutIdCard("resident_id.card"); },
       I(0),
       [](F&, const P& p) {
         EXPECT_EQ(p.ID_SerialNum, "0102030405060708");
         EXPECT_EQ(p.ID_SerialNum_Len, 16);
       }},
      // Why the call before it failed below the protocol: a port that does not open.
      {"c_Mireq_GetLastErrorText",
       115,
       Route::kSerial,
       {},
       [](F&, Args&) {
         ::setenv("MIREQ_COM43", "/nonexistent/ttyUSB43", 1);
         EXPECT_EQ(Dev_Connect(43, '0', 19200), MIREQ_E_OPEN_PORT_FAILED);
         ::unsetenv("MIREQ_COM43");
       },
       Variant::Text(
           "open /nonexistent/ttyUSB43: No such file or directory (errno 2); no such device"),
       [](F&, const P&) {}},
      // The IC card methods after it go to the standard (PC/SC) reader it names.
      {"c_Mireq_UsePcscReader",
       116,
       Route::kHid,
       {T(kPcscReader)},
       [](F& f, Args&) { f.UsePcscService(); },
       I(0),
       [](F& f, const P&) {
         EXPECT_EQ(f.CallCode("c_ICCardPowerOn", {I(0), I(1), T(""), I(0)}), 0);
         EXPECT_EQ(session::Pcsc().active_reader(), kPcscReader);
         EXPECT_THAT(f.Property("pPowerOnData").text(), StartsWith("3B"));
       }},
  };
}

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryMethod : public ControlReader,
                    public ::testing::WithParamInterface<std::tuple<MethodCase, Lookup>> {};

TEST_P(EveryMethod, DoesItsOperationAndFillsItsProperties) {
  const auto& [c, lookup] = GetParam();
  if (c.route == Route::kSerial) Connect();
  std::vector<Variant> args = c.args;
  c.setup(*this, args);
  control.set_modified(false);
  reader().ClearRecording();
  Variant result = Variant::I4(-12345);
  const InvokeOutcome outcome = Call(lookup, c.name, c.dispid, args, result);
  ASSERT_EQ(outcome.status, DispatchStatus::kOk) << DispatchStatusName(outcome.status);
  EXPECT_EQ(result, c.result) << "result " << result.integer();
  c.check(*this, control.properties());
  EXPECT_FALSE(control.modified()) << "methods are not host writes";
}

INSTANTIATE_TEST_SUITE_P(Control, EveryMethod,
                         ::testing::Combine(::testing::ValuesIn(MethodCases()),
                                            ::testing::Values(Lookup::kByName, Lookup::kByDispId)),
                         [](const ::testing::TestParamInfo<std::tuple<MethodCase, Lookup>>& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Lookup::kByName ? "_ByName"
                                                                              : "_ByDispId");
                         });

TEST_F(ControlReader, EveryMethodOfTheControlHasACase) {
  std::vector<std::string> covered;
  for (const MethodCase& c : MethodCases()) covered.push_back(c.name);
  covered.push_back("c_GetIdCardInfo");  // through the library: control_library_test.cpp
  for (const Member& m : Members()) {
    if (m.kind == MemberKind::kMethod && m.in_control) {
      EXPECT_THAT(covered, ::testing::Contains(std::string(m.name)));
    }
  }
}

// A text that is no setting is refused with the reason, and the reader in use stays; a PC/SC
// failure says which reader and why.
TEST_F(ControlReader, UsePcscReaderRefusesATextThatIsNoSetting) {
  UsePcscService();
  ASSERT_EQ(CallCode("c_Mireq_UsePcscReader", {T(kPcscReader)}), 0);
  EXPECT_EQ(CallCode("c_Mireq_UsePcscReader", {T("contact=A;lid=B")}), -11);
  EXPECT_EQ(LastErrorText(),
            "MIREQ_PCSC: unknown slot \"lid\" (contact, contactless, second-contact)");
  EXPECT_EQ(CallCode("c_ICCardPowerOn", {I(0), I(1), T(""), I(0)}), 0);
  EXPECT_EQ(session::Pcsc().active_reader(), kPcscReader);

  ASSERT_EQ(CallCode("c_Mireq_UsePcscReader", {T("Other Reader 00 00")}), 0);
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(CallCode("c_ICCardPowerOn", {I(0), I(1), T(""), I(0)}), -1);
  EXPECT_EQ(LastErrorText(),
            "connect \"Other Reader 00 00\": SCARD_E_UNKNOWN_READER (no reader of that name)");
}

TEST_F(ControlReader, AFailedStatusQueryLeavesCardStatus) {
  Connect();
  PoweredPbocCard();
  Write("pCardStatus", I(77));
  control.set_modified(false);
  ASSERT_EQ(ModifiedCommandselect(5), 0);  // no command set: the query fails
  EXPECT_EQ(CallCode("c_ICCardGetCardStatus", {I(0)}), -100);
  EXPECT_EQ(Property("pCardStatus"), Variant::I2(77));
}

TEST_F(ControlReader, FailedOperationsChangeNoProperty) {
  Connect();
  for (const Member& m : Members()) {
    if (m.kind == MemberKind::kProperty && m.in_control && m.type == VarType::kText) {
      Write(m.name, T("before"));
    }
  }
  const ControlProperties before = control.properties();
  struct Case {
    const char* name;
    std::vector<Variant> args;
    int result;
  };
  // No card anywhere on the reader.
  const Case cases[] = {
      {"c_ICCardPowerOn", {I(0), I(1), T(""), I(0)}, -27},
      {"c_ICCardSendCommand", {I(0), T("0084000008"), I(10), T(""), I(0)}, -26},
      {"c_ICCardReadInfo", {I(0), I(1), T("A"), T(""), I(0)}, -26},
      {"c_ICCardGenARQC", {I(0), I(1), T("P0"), T(""), I(0)}, -38},
      {"c_ICCardExecScript", {I(0), I(1), T(kTransaction), T("91"), T(""), I(0), T("")}, -45},
      {"c_ICCardGetTransDetail", {I(0), I(1), I(1), T(""), I(0)}, -26},
      {"c_ICCardGetLoadLog", {I(0), I(1), I(1), T(""), I(0)}, -26},
      {"c_M1Card_Request", {I(100)}, -26},
      {"c_IDCardReadSerialNum", {}, -57},
      {"c_ETC_ReadCardNum", {T(""), I(1)}, -58},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = CallCode(c.name, c.args);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(control.properties(), before);
  }
  // The card reads close the serial link; each runs last on its own connection.
  for (const char* name : {"c_GetEF05data", "c_GetEF06data", "c_Get_Ht_EF05data"}) {
    SCOPED_TRACE(name);
    Connect();
    EXPECT_EQ(CallCode(name, {I(1)}), -2);
    EXPECT_EQ(control.properties(), before);
  }
}

TEST_F(ControlReader, SendCommandTakesTheApduLengthInCharacters) {
  Connect();
  PoweredPbocCard();
  struct Case {
    const char* name;
    std::string apdu;
    int length;
    int result;
  };
  const int chars = sizeof kSelectDebit - 1;
  const Case cases[] = {
      {"length in characters", kSelectDebit, chars, 0},
      {"lower-case hex", "00a4040008a00000033301010100", chars, 0},
      {"length in bytes", kSelectDebit, chars / 2, -11},
      {"length beyond the text", kSelectDebit, chars + 2, -11},
      {"zero length", kSelectDebit, 0, -11},
      {"negative length", kSelectDebit, -2, -11},
      {"odd text", "00A404000", 9, -11},
      {"not hex", "00A4040G", 8, -11},
      {"spaces", "00 A4 04 00", 11, -11},
      {"empty", "", 0, -11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader().ClearRecording();
    Write("psRpdu", T("unchanged"));
    EXPECT_EQ(CallCode("c_ICCardSendCommand", {I(0), T(c.apdu), I(c.length), T(""), I(0)}),
              c.result);
    if (c.result == 0) {
      EXPECT_THAT(Property("psRpdu").text(), EndsWith("9000"));
      EXPECT_EQ(HeardLines().size(), 1u);
    } else {
      EXPECT_EQ(Property("psRpdu"), T("unchanged"));
      EXPECT_TRUE(HeardLines().empty()) << "nothing is sent";
    }
  }
}

// The control's buffers hold 1024 bytes: an answer to reset or an APDU answer longer than the
// export's 128 or 512 bytes reaches the control's properties, while the export refuses it.
TEST_F(ControlReader, AnswersLongerThanTheExportsBuffersFitTheControls) {
  reader().WithReader([](sim::Reader& r) {
    r.commands().AddBody(
        {0x32, 0x22, 0x00},
        [](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
          return sim::Reply::Status(0, 0, sim::Bytes(200, 0x3B));
        },
        "long answer to reset");
    r.commands().AddBody(
        {0x32, 0x26, 0x00},
        [](sim::ReaderState&, const sim::Command&) -> std::optional<sim::Reply> {
          sim::Bytes answer(600, 0x5A);
          answer[598] = 0x90;
          answer[599] = 0x00;
          return sim::Reply::Status(0, 0, answer);
        },
        "long APDU answer");
  });
  // HID: the reply of a framed command carries them whole.
  std::array<unsigned char, session::kPowerOnDataSize> atr{};
  int length = -7;
  EXPECT_EQ(ICCardPowerOn(0, 2, atr.data(), &length), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(CallCode("c_ICCardPowerOn", {I(0), I(2), T(""), I(0)}), 0);
  EXPECT_EQ(Property("pPowerDataLen"), I(200));
  std::string atr_text;
  for (int i = 0; i < 200; ++i) atr_text += "3B";
  EXPECT_EQ(Property("pPowerOnData").text(), atr_text);

  std::array<unsigned char, session::kResponseSize> rpdu{};
  const unsigned char read[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
  EXPECT_EQ(ICCardSendCommand(0, read, sizeof read, rpdu.data(), &length),
            MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(CallCode("c_ICCardSendCommand", {I(0), T("00B2010C00"), I(10), T(""), I(0)}), 0);
  EXPECT_EQ(Property("piRpduLen"), I(600));
  EXPECT_EQ(Property("psRpdu").text().size(), 1200u);
  EXPECT_THAT(Property("psRpdu").text(), EndsWith("5A5A9000"));
}

TEST_F(ControlReader, HidPortsReadNoStripeAndNoVersion) {
  Write("pTrack1", T("old 1"));
  Write("pTrack2", T("old 2"));
  Write("pTrack3", T("old 3"));
  Write("psVer", T("old"));
  EXPECT_EQ(CallCode("c_MagStripeReadInfo_T", {T("a"), T("b"), T("c"), I(1)}), 0);
  EXPECT_EQ(Property("pTrack1"), T(""));
  EXPECT_EQ(Property("pTrack2"), T(""));
  EXPECT_EQ(Property("pTrack3"), T(""));
  EXPECT_EQ(CallCode("c_GetFwVersion", {I(3), I(9600), T(""), T("CK"), T("as given")}), 0);
  EXPECT_EQ(Property("psVer"), T("as given"));
  EXPECT_TRUE(hid_->output_reports().empty());
  EXPECT_TRUE(Heard().empty());
}

TEST_F(ControlReader, AnIdCardPhotoPathTooLongForTheRecordIsRefused) {
  PutIdCard("resident_id.card");
  EXPECT_EQ(CallCode("c_IDCardReadInfo", {T(std::string(256, 'p')), I(1), I(1)}), -101);
  EXPECT_TRUE(hid_->output_reports().empty());
}

}  // namespace
}  // namespace mireq::control
