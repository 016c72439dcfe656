// The whole card read over the HID route of a fake reader, with a photo chain that records
// what it is asked to do: which steps run, what reaches the record, what is left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "idcard/fake_id_hid.h"
#include "idcard/id_card_read.h"
#include "link/hid_link.h"
#include "platform/fake_clock.h"
#include "sim/id_card_state.h"

namespace mireq::idcard {
namespace {

using testing::FakeIdHid;

class RecordingChain final : public PhotoWork {
 public:
  Result Resolve(PhotoChain kind, std::string_view path, std::int32_t, PhotoFiles&) override {
    resolved.emplace_back(path);
    kinds.push_back(kind);
    return resolve_result;
  }
  Result Make(PhotoChain, const PhotoFiles&, std::span<const std::uint8_t> photo,
              std::span<const std::uint8_t>, std::int32_t type) override {
    made.push_back(type);
    photo_first = photo.empty() ? -1 : photo[0];
    return make_result;
  }
  std::string_view HeadBase64() const override { return base64; }
  void DeleteWorkBitmap() override { ++deleted; }

  Result resolve_result = MIREQ_OK;
  Result make_result = MIREQ_OK;
  std::string base64 = "SEVBRA==";
  std::vector<std::string> resolved;
  std::vector<PhotoChain> kinds;
  std::vector<std::int32_t> made;
  int photo_first = -1;
  int deleted = 0;
};

sim::VirtualIdCard Fixture(const std::string& name) {
  sim::VirtualIdCard card;
  std::string error;
  EXPECT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + name, card, error)) << error;
  card.photo[0] = 0x5A;
  return card;
}

// The reply the module gives for a card: lead-in, text, photo (and fingerprint data).
std::vector<std::uint8_t> CardAnswer(const sim::VirtualIdCard& card, bool fingerprint,
                                     std::uint8_t s2 = 0) {
  std::vector<std::uint8_t> data(fingerprint ? 11 : 9, 0);
  data.insert(data.end(), card.text.begin(), card.text.end());
  data.insert(data.end(), card.photo.begin(), card.photo.end());
  if (fingerprint) data.insert(data.end(), card.fingerprint.begin(), card.fingerprint.end());
  return FakeIdHid::Reply(0, s2, data);
}

class ReadCardHid : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<MireqIdCardRecord>();
    std::memset(record_.get(), 0x77, sizeof *record_);
    std::strcpy(record_->photoPath, "out/zp.jpg");
  }
  // The record as it was before the read, for "left as it was" checks.
  std::vector<std::uint8_t> Snapshot() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(record_.get());
    return {p, p + sizeof *record_};
  }

  platform::FakeClock clock_;
  FakeIdHid reader_{clock_};
  link::HidLink link_{reader_, clock_};
  HidIdPort port_{link_};
  RecordingChain chain_;
  std::unique_ptr<MireqIdCardRecord> record_;
};

TEST_F(ReadCardHid, AResidentCardFillsTheRecordAndTheHeadPhotoText) {
  reader_.AnswerAlways(CardAnswer(Fixture("resident_id.card"), false));
  CardReadArgs args;
  args.timeout_s = 1;
  args.select_times = 1;
  ASSERT_EQ(ReadIdCard(port_, chain_, record_.get(), args), MIREQ_OK);
  EXPECT_THAT(chain_.resolved, ::testing::ElementsAre("out/zp.jpg"));
  EXPECT_EQ(chain_.photo_first, 0x5A);
  EXPECT_STREQ(record_->cardID, "110101199001051239");
  EXPECT_STREQ(record_->ID_CardTag, "N");
  EXPECT_STREQ(record_->En_name, "");
  EXPECT_STREQ(record_->headPhotoBase64, "SEVBRA==");
  EXPECT_EQ(record_->fingerprint[0], 0x77) << "no fingerprint read: kept";
  EXPECT_STREQ(record_->photoPath, "out/zp.jpg");
  EXPECT_EQ(chain_.deleted, 1);
}

TEST_F(ReadCardHid, AForeignCardFillsTheForeignFields) {
  reader_.AnswerAlways(CardAnswer(Fixture("foreign_id.card"), false));
  CardReadArgs args;
  args.select_times = 1;
  ASSERT_EQ(ReadIdCard(port_, chain_, record_.get(), args), MIREQ_OK);
  EXPECT_STREQ(record_->ID_CardTag, "I");
  EXPECT_STREQ(record_->En_name, "SMITH,JOHN");
  EXPECT_STREQ(record_->cardID, "USA110090010101");
  EXPECT_STREQ(record_->nation, "USA");
  EXPECT_STREQ(record_->issuingOrg, "1100");
  EXPECT_STREQ(record_->ID_CardVer, "01");
  EXPECT_STREQ(record_->address, "");
  EXPECT_STREQ(record_->genderCode, "");
  EXPECT_STREQ(record_->nationCode, "");
  EXPECT_STREQ(record_->appendMsg, "");
}

TEST_F(ReadCardHid, FailuresLeaveTheRecordAsItWas) {
  struct Case {
    const char* what;
    std::uint8_t status2;
    Result make_result;
    Result result;
    std::size_t makes;
  };
  const Case cases[] = {
      {"status 00 01", 0x01, MIREQ_OK, MIREQ_E_STATUS_NOT_ZERO, 0},
      {"photo chain failure", 0x00, MIREQ_E_MAKE_PHOTO_FAILED, MIREQ_E_MAKE_PHOTO_FAILED, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    RecordingChain chain;
    chain.make_result = c.make_result;
    reader_.AnswerNext(CardAnswer(Fixture("resident_id.card"), true, c.status2));
    const auto before = Snapshot();
    CardReadArgs args;
    args.fingerprint = true;
    args.select_times = 1;
    EXPECT_EQ(ReadIdCard(port_, chain, record_.get(), args), c.result) << c.what;
    EXPECT_EQ(chain.made.size(), c.makes) << c.what;
    EXPECT_TRUE(Snapshot() == before) << c.what;
    EXPECT_EQ(chain.deleted, 1) << c.what;
  }
}

TEST_F(ReadCardHid, PhotoPathRules) {
  struct Case {
    const char* what;
    bool unterminated;
    Result resolve_result;
    Result result;
    std::size_t resolves;
  };
  const Case cases[] = {
      {"fills its field", true, MIREQ_OK, MIREQ_E_PHOTO_FOLDER_MISSING, 0},
      {"folder not makeable", false, MIREQ_E_PHOTO_FOLDER_MISSING, MIREQ_E_PHOTO_FOLDER_MISSING, 1},
  };
  reader_.AnswerAlways(CardAnswer(Fixture("resident_id.card"), false));
  for (const Case& c : cases) {
    SetUp();
    RecordingChain chain;
    chain.resolve_result = c.resolve_result;
    if (c.unterminated) std::memset(record_->photoPath, 'a', sizeof record_->photoPath);
    const auto before = Snapshot();
    CardReadArgs args;
    args.select_times = 1;
    EXPECT_EQ(ReadIdCard(port_, chain, record_.get(), args), c.result) << c.what;
    EXPECT_EQ(chain.resolved.size(), c.resolves) << c.what;
    EXPECT_TRUE(chain.made.empty()) << c.what;
    EXPECT_TRUE(Snapshot() == before) << c.what;
    EXPECT_TRUE(reader_.bodies().empty()) << c.what << ": nothing sent";
  }
  EXPECT_EQ(ReadIdCard(port_, chain_, nullptr, {}), MIREQ_E_NULL_POINTER);
}

TEST_F(ReadCardHid, ImageSetArgumentsDecideFilesAndHeadPhotoText) {
  struct Case {
    bool make_images;
    std::int32_t photo_type;
    std::size_t makes;
    const char* base64;
  };
  const Case cases[] = {
      {false, 0, 0, ""},         // no files, no text, fields filled
      {true, 1, 1, ""},          // BMP files
      {true, 2, 1, ""},          // JPEG files
      {true, 0, 1, "SEVBRA=="},  // JPEG files and the head photo text
  };
  reader_.AnswerAlways(CardAnswer(Fixture("resident_id.card"), false));
  for (const Case& c : cases) {
    SetUp();
    RecordingChain chain;
    CardReadArgs args;
    args.kind = PhotoChain::kImageSet;
    args.make_images = c.make_images;
    args.photo_type = c.photo_type;
    args.select_times = 1;
    ASSERT_EQ(ReadIdCard(port_, chain, record_.get(), args), MIREQ_OK);
    EXPECT_EQ(chain.made.size(), c.makes);
    if (!chain.made.empty()) {
      EXPECT_EQ(chain.made[0], c.photo_type);
    }
    EXPECT_STREQ(record_->headPhotoBase64, c.base64);
    EXPECT_STREQ(record_->cardID, "110101199001051239");
    EXPECT_EQ(chain.deleted, 1) << "the HID route deletes tmp.bmp";
  }
}

TEST_F(ReadCardHid, AHeadPhotoTextTooLongForItsFieldLeavesItEmpty) {
  reader_.AnswerAlways(CardAnswer(Fixture("resident_id.card"), false));
  for (const std::size_t length : {4095u, 4096u}) {
    SetUp();
    RecordingChain chain;
    chain.base64 = std::string(length, 'A');
    CardReadArgs args;
    args.select_times = 1;
    ASSERT_EQ(ReadIdCard(port_, chain, record_.get(), args), MIREQ_OK);
    EXPECT_EQ(std::strlen(record_->headPhotoBase64), length == 4095 ? 4095u : 0u);
  }
}

TEST_F(ReadCardHid, AFingerprintReadReplacesTheFingerprintField) {
  const sim::VirtualIdCard card = Fixture("resident_id.card");
  reader_.AnswerAlways(CardAnswer(card, true));
  CardReadArgs args;
  args.fingerprint = true;
  args.select_times = 1;
  ASSERT_EQ(ReadIdCard(port_, chain_, record_.get(), args), MIREQ_OK);
  EXPECT_THAT(reader_.bodies().at(0), ::testing::ElementsAre(0xD0, 0x07));
  EXPECT_TRUE(std::equal(card.fingerprint.begin(), card.fingerprint.end(), record_->fingerprint));
}

TEST_F(ReadCardHid, NoCardWithThreeAttemptsIsMinus111AndNoPhotoWork) {
  CardReadArgs args;
  args.select_times = 3;
  EXPECT_EQ(ReadIdCard(port_, chain_, record_.get(), args), MIREQ_E_NO_ID_CARD);
  EXPECT_EQ(reader_.bodies().size(), 3u);
  EXPECT_TRUE(chain_.made.empty());
}

TEST_F(ReadCardHid, AReaderGoneAtTheEndIsMinusOne) {
  reader_.set_present(false);
  CardReadArgs args;
  args.select_times = 1;
  EXPECT_EQ(ReadIdCard(port_, chain_, record_.get(), args), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(chain_.deleted, 1);
}

}  // namespace
}  // namespace mireq::idcard
