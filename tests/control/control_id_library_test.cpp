// The control's two ID card reads through the ID-reader library, with the library calls
// replaced by fakes: which route a read takes by port number, and how the record and the
// summary text become ID properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/control/dispatch_table.h"
#include "session/reader_context.h"

namespace mireq::control {
namespace {

using ::testing::ElementsAre;

// These are GBK bytes, two per character, written as escapes. The library's texts are GBK, and the
// comparisons below are byte for byte.
const std::string kZhangSan = "\xD5\xC5\xC8\xFD";  // 张三
const std::string kMale = "\xC4\xD0";              // 男
const std::string kHan = "\xBA\xBA";               // 汉

// The fifteen properties c_GetIdCardInfo empties, and the two it never touches.
const char* const kSummaryProperties[] = {"En_name",    "IDname",     "gender",     "nation",
                                          "birthday",   "address",    "cardID",     "issuingOrg",
                                          "validStart", "validEnd",   "genderCode", "nationCode",
                                          "ID_CardVer", "ID_CardTag", "appendMsg"};

// The control is built over the fakes, so no library and no reader is needed. A test sets the
// answer fields, calls the control by member name, then looks at the recorded arguments and at the
// ID properties.
class ControlIdLibrary : public ::testing::Test {
 protected:
  // The reader context outlives a single test, and one test here writes its port number. Resetting
  // before and after keeps that port from steering another test's route.
  void SetUp() override { session::ResetReaderContext(); }
  void TearDown() override { session::ResetReaderContext(); }

  // Each fake records its arguments as one line of text and answers from the fixture's fields. The
  // lambdas hold this and read those fields when called, so a test may change the answer between
  // two calls on the same control.
  IdLibraryCalls Fakes() {
    IdLibraryCalls calls;
    calls.read_record = [this](MireqIdCardRecord* record, int fingerprint, int timeout,
                               int select_times) {
      // The photo path is an input that travels inside the record, so the control must have set it
      // before the call. A read with path d/head.jpg, timeout 4 and 2 select times is recorded as
      // "d/head.jpg 0 4 2".
      reads.push_back(std::string(record->photoPath) + " " + std::to_string(fingerprint) + " " +
                      std::to_string(timeout) + " " + std::to_string(select_times));
      // The record is filled only on success. After a failure the caller's record holds just what
      // the caller put there.
      if (read_result == 0) *record = filled;
      return read_result;
    };
    calls.get_summary = [this](char* text, int timeout, int if_creat_photo, int photo_type,
                               const char* photo_dir) {
      summaries.push_back(std::to_string(timeout) + " " + std::to_string(if_creat_photo) + " " +
                          std::to_string(photo_type) + " " + photo_dir);
      // The extra byte copies the terminating zero. The text is delivered even when the result is
      // a failure, so a control that looked at the text and ignored the result would be caught.
      std::memcpy(text, summary.c_str(), summary.size() + 1);
      return summary_result;
    };
    return calls;
  }

  int Call(const char* name, const std::vector<Variant>& args) {
    Variant result;
    EXPECT_EQ(Invoke(control, *DispIdOfName(name), kMethod, args, &result).status,
              DispatchStatus::kOk);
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

  std::vector<std::string> reads;
  std::vector<std::string> summaries;
  int read_result = 0;
  MireqIdCardRecord filled{};
  int summary_result = 0;
  std::string summary;
  CMireq_GetCardInfoCtrl control{Fakes()};
};

TEST_F(ControlIdLibrary, SummaryTextsOfBothCardKindsFillTheIdProperties) {
  // Neither of these two is part of the summary, so they must survive both reads. The next two are
  // summary properties that the foreign card's text has no value for, so they must end up empty.
  Write("headPhotoBase64", "kept");
  Write("IDCardInfo", "kept");
  Write("address", "emptied");
  Write("genderCode", "emptied");

  // The tag in the first field decides how the rest is assigned. For "I" the order is English
  // name, gender, card number, nation, Chinese name, start and end of validity, birthday, version,
  // issuer. So the fourth field, CHN110123456789, becomes cardID and the sixth becomes IDname.
  summary = "I|ZHANG SAN|" + kMale + "|CHN110123456789|USA|" + kZhangSan +
            "|20200101|20300101|19800101|01|1100|HEAD|FRONT|BACK|";
  ASSERT_EQ(Call("c_GetIdCardInfo",
                 {Variant::I4(5), Variant::I4(1), Variant::I4(1), Variant::Text("out")}),
            0);
  // The script's four arguments reach the library unchanged and in the same order, in exactly one
  // call.
  EXPECT_THAT(summaries, ElementsAre("5 1 1 out"));
  EXPECT_EQ(Text("ID_CardTag"), "I");
  EXPECT_EQ(Text("En_name"), "ZHANG SAN");
  EXPECT_EQ(Text("gender"), kMale);
  EXPECT_EQ(Text("cardID"), "CHN110123456789");
  EXPECT_EQ(Text("nation"), "USA");
  EXPECT_EQ(Text("IDname"), kZhangSan);
  EXPECT_EQ(Text("validStart"), "20200101");
  EXPECT_EQ(Text("validEnd"), "20300101");
  EXPECT_EQ(Text("birthday"), "19800101");
  EXPECT_EQ(Text("ID_CardVer"), "01");
  EXPECT_EQ(Text("issuingOrg"), "1100");
  EXPECT_EQ(Text("address"), "");
  EXPECT_EQ(Text("genderCode"), "");

  // For "N" the order differs: name, gender, nation, birthday, address, card number, issuer,
  // validity. The fourth field is now the nation and the seventh the card number. The control is
  // the same one as before, so whatever the foreign card set and this text lacks must have been
  // emptied.
  summary = "N|" + kZhangSan + "|" + kMale + "|" + kHan +
            "|19900105|ADDRESS|110101199001051239|AUTHORITY|20150301|20350301|1|01||";
  ASSERT_EQ(
      Call("c_GetIdCardInfo", {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::Text("")}),
      0);
  EXPECT_EQ(Text("ID_CardTag"), "N");
  EXPECT_EQ(Text("IDname"), kZhangSan);
  EXPECT_EQ(Text("cardID"), "110101199001051239");
  EXPECT_EQ(Text("nation"), kHan);
  EXPECT_EQ(Text("address"), "ADDRESS");
  EXPECT_EQ(Text("validEnd"), "20350301");
  EXPECT_EQ(Text("En_name"), "") << "left from the foreign card otherwise";
  EXPECT_EQ(Text("ID_CardVer"), "");
  // The text does carry "1" and "01" after the validity dates, yet a summary read leaves the two
  // code properties empty.
  EXPECT_EQ(Text("genderCode"), "");
  EXPECT_EQ(Text("nationCode"), "");
  EXPECT_EQ(Text("headPhotoBase64"), "kept");
  EXPECT_EQ(Text("IDCardInfo"), "kept");
}

TEST_F(ControlIdLibrary, AFailedSummaryReadLeavesTheIdPropertiesEmpty) {
  for (const char* name : kSummaryProperties) Write(name, "old");
  Write("headPhotoBase64", "kept");
  // The cut-off text still holds a name. It must not reach IDname, because the result is a failure
  // and the properties were already emptied.
  summary = "N|" + kZhangSan + "|";
  summary_result = -2;
  EXPECT_EQ(
      Call("c_GetIdCardInfo", {Variant::I4(1), Variant::I4(0), Variant::I4(0), Variant::Text("")}),
      -2);
  for (const char* name : kSummaryProperties) EXPECT_EQ(Text(name), "") << name;
  EXPECT_EQ(Text("headPhotoBase64"), "kept");
}

TEST_F(ControlIdLibrary, RecordReadsTakeTheLibraryOnEveryPortBelowTheHidRange) {
  std::strcpy(filled.IDname, kZhangSan.c_str());
  std::strcpy(filled.cardID, "110101199001051239");
  std::strcpy(filled.ID_CardTag, "N");
  std::strcpy(filled.headPhotoBase64, "/9j/");
  for (int port : {3, 16, 1001, 2000}) {
    SCOPED_TRACE(port);
    // Each pass expects exactly one recorded read, so the previous port's line has to go first.
    reads.clear();
    session::Context().port_number = port;
    Write("IDname", "old");
    EXPECT_EQ(
        Call("c_IDCardReadInfo", {Variant::Text("d/head.jpg"), Variant::I4(4), Variant::I4(2)}), 0);
    // The script gives only a path, a timeout and a select count. The 0 after the path is the
    // fingerprint argument, which the control supplies itself.
    EXPECT_THAT(reads, ElementsAre("d/head.jpg 0 4 2"));
    EXPECT_EQ(Text("IDname"), kZhangSan);
    EXPECT_EQ(Text("cardID"), "110101199001051239");
    EXPECT_EQ(Text("headPhotoBase64"), "/9j/");
  }
  // A failed read changes nothing.
  Write("IDname", "old");
  read_result = -111;
  EXPECT_EQ(Call("c_IDCardReadInfo", {Variant::Text("h.jpg"), Variant::I4(1), Variant::I4(1)}),
            -111);
  EXPECT_EQ(Text("IDname"), "old");
  // This number comes from the last successful read in the loop. A record read differs here from a
  // summary read, which empties its properties even when it fails.
  EXPECT_EQ(Text("cardID"), "110101199001051239");
}

}  // namespace
}  // namespace mireq::control
