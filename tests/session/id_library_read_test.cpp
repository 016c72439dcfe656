// The library route of IDCardReadInfo and IDCardReadInfo_TK against the stand-in ID-reader
// library: the call sequence, the attempts on a fake clock, the record and the photo, and the
// failures before and after the attempts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "idcard/id_library_read.h"
#include "support/id_library_stand_in.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;

class LibraryRead : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    session::Context().port_number = 1001;
    record_ = Record("photos/zp.jpg");
  }

  Result Read(bool fingerprint, int timeout, int select_times) {
    return idcard::ReadIdCardThroughLibrary(photos_, record_.get(), fingerprint, timeout,
                                            select_times);
  }

  std::unique_ptr<MireqIdCardRecord> record_;
};

TEST_F(LibraryRead, OneAttemptReadsTheCardIntoTheRecordAndTheHeadPhoto) {
  ASSERT_EQ(Read(false, 0, 1), 0);
  EXPECT_THAT(Calls(),
              ElementsAre("sdtapi SDT_OpenPort 1001 = 144", "sdtapi SDT_GetSAMStatus 1001 = 144",
                          "sdtapi SDT_StartFindIDCard 1001 = 159",
                          "sdtapi SDT_SelectIDCard 1001 = 144", "sdtapi SDT_ReadBaseMsg 1001 = 144",
                          // the library port closed after the attempts, and again at
                          // the end, where a COM port would get its serial link back
                          "sdtapi SDT_ClosePort 1001 = 144", "sdtapi SDT_ClosePort 1001 = 144"));
  EXPECT_STREQ(record_->cardID, "110101199001051239");
  EXPECT_STREQ(record_->ID_CardTag, "N");
  EXPECT_EQ(std::string(record_->headPhotoBase64).substr(0, 4), "/9j/") << "a JPEG file";
  EXPECT_THAT(Files(), ElementsAre("photos/zp.jpg", "tmp.wlt")) << "tmp.bmp is deleted";
  EXPECT_FALSE(session::Context().library_port_open);
  EXPECT_EQ(clock_.slept(), 0);
}

TEST_F(LibraryRead, AForeignCardFillsTheForeignFields) {
  PutCard("foreign_id.card");
  ASSERT_EQ(Read(false, 0, 1), 0);
  EXPECT_STREQ(record_->ID_CardTag, "I");
  EXPECT_STRNE(record_->En_name, "");
  EXPECT_STREQ(record_->address, "");
}

TEST_F(LibraryRead, AttemptsFollowSelectTimesThenTimeout) {
  RemoveCard();
  struct Case {
    int timeout, select_times;
    int attempts;
    std::int64_t slept_ms;
  };
  const Case cases[] = {
      {5, 3, 3, 600},     // selectTimes counts; no pause after the last attempt
      {0, 1, 1, 0},       //
      {1, 0, 4, 1200},    // until more than 1000 ms have passed since the first attempt began
      {0, 0, 12, 3300},   // the default: 12 attempts
      {-1, 0, 1, 300},    // a negative timeout: the time is up after the first attempt
      {0, -2, 12, 3300},  // a negative selectTimes counts as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("timeout " + std::to_string(c.timeout) + " selectTimes " +
                 std::to_string(c.select_times));
    ClearCalls();
    const std::int64_t slept = clock_.slept();
    EXPECT_EQ(Read(false, c.timeout, c.select_times), -111);
    EXPECT_EQ(CallsOf("SDT_StartFindIDCard"), c.attempts);
    EXPECT_EQ(CallsOf("SDT_SelectIDCard"), 0) << "an attempt ends at its first failure";
    EXPECT_EQ(clock_.slept() - slept, c.slept_ms);
    EXPECT_EQ(CallsOf("SDT_ClosePort"), 2);
  }
  EXPECT_THAT(Files(), ElementsAre()) << "no card, no files";
  EXPECT_STREQ(record_->cardID, "");
}

TEST_F(LibraryRead, FingerprintDataAreCopiedOnlyWhenAskedFor) {
  std::memset(record_->fingerprint, 0xAA, sizeof record_->fingerprint);
  ASSERT_EQ(Read(false, 0, 1), 0);
  EXPECT_EQ(record_->fingerprint[0], 0xAA) << "kept without the flag";
  EXPECT_EQ(CallsOf("SDT_ReadBaseFPMsg"), 0);

  ASSERT_EQ(Read(true, 0, 1), 0);
  EXPECT_EQ(CallsOf("SDT_ReadBaseFPMsg"), 1);
  // The stand-in's fingerprint data: byte i is i * 13 + 7.
  for (std::size_t i = 0; i < sizeof record_->fingerprint; ++i) {
    ASSERT_EQ(record_->fingerprint[i], static_cast<std::uint8_t>(i * 13 + 7)) << i;
  }
}

TEST_F(LibraryRead, APortThatDoesNotOpenIsMinus1UnlessAConnectLeftItOpen) {
  struct Case {
    const char* switches;
    bool open_before;
    int result;
    int attempts;
  };
  const Case cases[] = {
      {"port-not-opening", false, -1, 0},
      {"sam-not-ready", false, -1, 0},
      {"port-not-opening", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    session::Context().library_port_open = c.open_before;
    Switch(c.switches);
    ClearCalls();
    EXPECT_EQ(Read(false, 0, 1), c.result);
    EXPECT_EQ(CallsOf("SDT_StartFindIDCard"), c.attempts);
    // The finish closes the library port whatever happened.
    EXPECT_EQ(Calls().back(), "sdtapi SDT_ClosePort 1001 = 144");
    EXPECT_FALSE(session::Context().library_port_open && c.attempts > 0);
  }
}

TEST_F(LibraryRead, APhotoPathWithoutFolderFailsBeforeTheLibrary) {
  std::strcpy(record_->photoPath, "");
  EXPECT_EQ(Read(false, 0, 1), -101);
  std::memset(record_->photoPath, 'x', sizeof record_->photoPath);
  EXPECT_EQ(Read(false, 0, 1), -101);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(session::IdLibrary().IsBound());
}

TEST_F(LibraryRead, ThePhotoChainsFailureEndsTheReadWithTheRecordUntouched) {
  idcard::PhotoDecoder nowhere("/nonexistent/", "libNoSuchDecoder.so");
  idcard::HeadPhotoWork photos(nowhere, *state_);
  EXPECT_EQ(idcard::ReadIdCardThroughLibrary(photos, record_.get(), false, 0, 1), -106);
  EXPECT_STREQ(record_->cardID, "");
  EXPECT_EQ(Calls().back(), "sdtapi SDT_ClosePort 1001 = 144");
}

TEST_F(LibraryRead, TheTkExportReadsLikeIDCardReadInfoOnLibraryPorts) {
  // Through the export: the process's photo decoder is not beside this test program, so the
  // photo chain fails the same way for both exports, after the same library calls.
  const int plain = IDCardReadInfo(record_.get(), 0, 0, 1);
  const std::vector<std::string> plain_calls = Calls();
  ClearCalls();
  const int tk = IDCardReadInfo_TK(record_.get(), 0, 1, 1, 0, 1);
  EXPECT_EQ(tk, plain);
  EXPECT_EQ(Calls(), plain_calls);
  EXPECT_EQ(CallsOf("SDT_ReadBaseMsg"), 1);
  EXPECT_THAT(Files(), ::testing::Not(::testing::Contains("photos/head.bmp")));
}

}  // namespace
}  // namespace mireq::testing
