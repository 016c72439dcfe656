// The control's ID card reads through the stand-in ID-reader library: c_IDCardReadInfo on a COM
// port (the simulated reader on a pty as COM3) and c_GetIdCardInfo, by name and by DISPID.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/control/dispatch_table.h"
#include "imaging/gbk_text.h"
#include "support/id_library_stand_in.h"
#include "support/simulated_reader.h"

namespace mireq::control {
namespace {

using mireq::testing::Gbk;
using ::testing::Contains;
using ::testing::StartsWith;

class ControlThroughLibrary
    : public mireq::testing::LibraryTestOn<mireq::testing::SimulatedReaderTest> {
 protected:
  enum class Lookup { kByName, kByDispId };

  // The photo decoder beside the test program, found before any test moves the current folder
  // (a program started by a relative path knows its own folder only relative to the start).
  static void SetUpTestSuite() {
    ASSERT_EQ(session::Context().photo_decoder.Prepare(idcard::PhotoChain::kSinglePhoto), 0);
  }

  // Only one of name and dispid counts, depending on lookup, so callers pass 0 or an empty name
  // for the other. A name that is not found becomes -1, and the status check then reports the name
  // where dereferencing an empty optional would not.
  int Call(Lookup lookup, const char* name, DispId dispid, const std::vector<Variant>& args) {
    const DispId id = lookup == Lookup::kByName ? DispIdOfName(name).value_or(-1) : dispid;
    Variant result;
    EXPECT_EQ(Invoke(control, id, kMethod, args, &result).status, DispatchStatus::kOk) << name;
    return result.integer();
  }
  std::string Text(const char* name) {
    Variant value;
    Invoke(control, *DispIdOfName(name), kPropertyGet, {}, &value);
    return value.text();
  }
  void Write(const char* name, const std::string& text) {
    const Variant value = Variant::Text(text);
    Invoke(control, *DispIdOfName(name), kPropertyPut, std::span(&value, 1), nullptr);
  }

  CMireq_GetCardInfoCtrl control;
};

TEST_F(ControlThroughLibrary, IdCardReadOnAComPortGoesThroughTheLibrary) {
  for (Lookup lookup : {Lookup::kByName, Lookup::kByDispId}) {
    // Each pass connects anew and then clears both recordings, so the checks below see neither the
    // traffic of the connection nor calls left over from the other lookup.
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    reader().ClearRecording();
    ClearCalls();
    // A stale value, so that a read which returned 0 without storing its record would show.
    Write("IDname", "old");
    ASSERT_EQ(Call(lookup, "c_IDCardReadInfo", 12,
                   {Variant::Text("zp/head.jpg"), Variant::I4(0), Variant::I4(1)}),
              0);
    // The 3 in the recorded call is the port: the open COM port's number was handed on to the
    // library.
    EXPECT_THAT(Calls(), Contains("sdtapi SDT_ReadBaseMsg 3 = 144"));
    // The simulated reader is still listening on its own protocol. Hearing nothing there proves
    // that the library route replaced the reader's commands and was not merely added to them.
    EXPECT_TRUE(Heard().empty()) << "no command of the reader protocol";
    EXPECT_EQ(Text("IDname"), Gbk("张三"));
    EXPECT_EQ(Text("cardID"), "110101199001051239");
    EXPECT_EQ(Text("address"), Gbk("北京市东城区示例大街100号"));
    EXPECT_EQ(Text("ID_CardTag"), "N");
    // A JPEG file starts with the bytes FF D8 FF. Their 24 bits split into 63, 61, 35 and 63,
    // which Base64 writes as "/9j/", so this prefix shows an encoded JPEG without fixing the
    // picture.
    EXPECT_THAT(Text("headPhotoBase64"), StartsWith("/9j/"));
    EXPECT_TRUE(std::filesystem::exists("zp/head.jpg"));
  }
}

TEST_F(ControlThroughLibrary, SummaryOfEachCardKindByNameAndByDispId) {
  // The port number is set directly and nothing is connected: the summary read needs no open
  // serial link.
  session::Context().port_number = 1001;
  Write("headPhotoBase64", "kept");
  ASSERT_EQ(Call(Lookup::kByName, "c_GetIdCardInfo", 0,
                 {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::Text("")}),
            0);
  EXPECT_EQ(Text("ID_CardTag"), "N");
  EXPECT_EQ(Text("IDname"), Gbk("张三"));
  EXPECT_EQ(Text("gender"), Gbk("男"));
  EXPECT_EQ(Text("nation"), Gbk("汉"));
  EXPECT_EQ(Text("birthday"), "19900105");
  EXPECT_EQ(Text("address"), Gbk("北京市东城区示例大街100号"));
  EXPECT_EQ(Text("cardID"), "110101199001051239");
  EXPECT_EQ(Text("issuingOrg"), Gbk("北京市公安局东城分局"));
  EXPECT_EQ(Text("validStart"), "20150301");
  EXPECT_EQ(Text("validEnd"), "20350301");
  // The codes stay empty after a summary, although a record read of a resident card can fill them.
  EXPECT_EQ(Text("genderCode"), "");
  EXPECT_EQ(Text("nationCode"), "");

  // The card is changed while the control keeps the resident card's properties. This second read,
  // by DISPID, must therefore clear what the foreign card has no value for.
  PutCard("foreign_id.card");
  ASSERT_EQ(Call(Lookup::kByDispId, "", 107,
                 {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::Text("")}),
            0);
  EXPECT_EQ(Text("ID_CardTag"), "I");
  EXPECT_EQ(Text("En_name"), "SMITH,JOHN");
  EXPECT_EQ(Text("gender"), Gbk("男"));
  EXPECT_EQ(Text("cardID"), "USA110090010101");
  EXPECT_EQ(Text("nation"), "USA");
  EXPECT_EQ(Text("IDname"), Gbk("史密斯"));
  EXPECT_EQ(Text("validStart"), "20200101");
  EXPECT_EQ(Text("validEnd"), "20300101");
  EXPECT_EQ(Text("birthday"), "19850102");
  EXPECT_EQ(Text("ID_CardVer"), "01");
  EXPECT_EQ(Text("issuingOrg"), "1100");
  EXPECT_EQ(Text("address"), "") << "left from the resident card otherwise";
  EXPECT_EQ(Text("headPhotoBase64"), "kept");
}

// The 1 in the second place asks for the images. The summary text then grows at its end, and the
// fields in front must still land in the same properties. The files go to the folder given as the
// last argument.
TEST_F(ControlThroughLibrary, SummaryWithTheImagesAppended) {
  session::Context().port_number = 1001;
  ASSERT_EQ(Call(Lookup::kByName, "c_GetIdCardInfo", 0,
                 {Variant::I4(0), Variant::I4(1), Variant::I4(0), Variant::Text("out")}),
            0);
  EXPECT_EQ(Text("cardID"), "110101199001051239");
  EXPECT_EQ(Text("validEnd"), "20350301");
  EXPECT_TRUE(std::filesystem::exists("out/front.jpg"));
}

TEST_F(ControlThroughLibrary, NoCardLeavesTheIdPropertiesEmpty) {
  session::Context().port_number = 1001;
  // Old values are planted so that the emptying can be seen. Properties that were empty from the
  // start would pass even if the failed read never touched them.
  for (const char* name : {"IDname", "cardID", "En_name", "ID_CardTag", "appendMsg"}) {
    Write(name, "old");
  }
  // The photo is not among the properties a summary read empties, so it has to outlive a failed
  // read as well.
  Write("headPhotoBase64", "kept");
  RemoveCard();
  EXPECT_EQ(Call(Lookup::kByName, "c_GetIdCardInfo", 0,
                 {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::Text("")}),
            -2);
  for (const char* name : {"IDname", "cardID", "En_name", "ID_CardTag", "appendMsg"}) {
    EXPECT_EQ(Text(name), "") << name;
  }
  EXPECT_EQ(Text("headPhotoBase64"), "kept");
}

}  // namespace
}  // namespace mireq::control
