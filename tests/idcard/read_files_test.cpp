// Card reads on the serial route against the simulated reader on a pty, with the real photo
// chain and the stand-in photo decoder: which files a read writes, and which it does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "idcard/head_photo.h"
#include "idcard/id_card_read.h"
#include "platform/dynamic_library.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"
#include "support/simulated_reader.h"

namespace mireq::idcard {
namespace {

namespace fs = std::filesystem;

std::string Head(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

// Regular files under folder, as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ReadFiles : public testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    reader().ClearRecording();
    // Work files go to the current folder: each case gets a fresh one.
    folder_ =
        fs::path(::testing::TempDir()) /
        ("idread_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    record_ = std::make_unique<MireqIdCardRecord>();
    std::memset(record_.get(), 0, sizeof *record_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
    SimulatedReaderTest::TearDown();
  }

  void PutCard(const std::string& fixture) {
    sim::VirtualIdCard card;
    std::string error;
    ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + fixture, card, error)) << error;
    reader().WithReader([&](sim::Reader& r) { r.state().id.card = card; });
  }

  Result Read(const CardReadArgs& args) {
    SerialIdPort port(session::Serial(), {kComPort, 9600});
    return ReadIdCard(port, work_, record_.get(), args);
  }

  static CardReadArgs ImageSet(bool make_images, std::int32_t photo_type) {
    CardReadArgs args;
    args.kind = PhotoChain::kImageSet;
    args.make_images = make_images;
    args.photo_type = photo_type;
    args.timeout_s = 1;
    args.select_times = 1;
    return args;
  }

  fs::path folder_, previous_;
  PhotoDecoder decoder_{MIREQ_BINARY_DIR "/src/host/", platform::LibraryFileName("WltRS")};
  HeadPhotoState state_;
  HeadPhotoWork work_{decoder_, state_};
  std::unique_ptr<MireqIdCardRecord> record_;
};

TEST_F(ReadFiles, SinglePhotoWritesAJpegHeadPhotoAndItsText) {
  PutCard("resident_id.card");
  std::strcpy(record_->photoPath, "photos/zp.jpg");
  CardReadArgs args;
  args.timeout_s = 1;
  args.select_times = 1;
  ASSERT_EQ(Read(args), MIREQ_OK);
  EXPECT_THAT(FilesUnder("."), ::testing::ElementsAre("photos/zp.jpg", "tmp.wlt"));
  EXPECT_EQ(Head("photos/zp.jpg", 2), "\xFF\xD8");
  EXPECT_EQ(std::string(record_->headPhotoBase64).substr(0, 4), "/9j/");
  EXPECT_STREQ(record_->cardID, "110101199001051239");
}

TEST_F(ReadFiles, AFailingStatusWritesNoFiles) {
  PutCard("resident_id.card");
  reader().WithReader([](sim::Reader& r) { r.state().id.card_status = {0x00, 0x01}; });
  std::strcpy(record_->photoPath, "photos/zp.jpg");
  CardReadArgs args;
  args.timeout_s = 1;
  args.select_times = 1;
  EXPECT_EQ(Read(args), MIREQ_E_STATUS_NOT_ZERO);
  EXPECT_TRUE(FilesUnder(".").empty());
  EXPECT_STREQ(record_->cardID, "");
}

TEST_F(ReadFiles, ImageSetArgumentsChooseTheFiles) {
  struct Case {
    const char* fixture;
    bool make_images;
    std::int32_t photo_type;
    std::vector<std::string> files;
    const char* magic;
    bool base64;
    const char* tag;
  };
  const Case cases[] = {
      {"resident_id.card", false, 0, {}, "", false, "N"},
      {"resident_id.card",
       true,
       1,
       {"out/back.bmp", "out/front.bmp", "out/head.bmp", "tmp.bmp", "tmp.wlt"},
       "BM",
       false,
       "N"},
      {"foreign_id.card",
       true,
       2,
       {"out/back.jpg", "out/front.jpg", "out/head.jpg", "tmp.bmp", "tmp.wlt"},
       "\xFF\xD8",
       false,
       "I"},
      {"foreign_id.card",
       true,
       0,
       {"out/back.jpg", "out/front.jpg", "out/head.jpg", "tmp.bmp", "tmp.wlt"},
       "\xFF\xD8",
       true,
       "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " photo type " + std::to_string(c.photo_type));
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    PutCard(c.fixture);
    std::memset(record_.get(), 0, sizeof *record_);
    std::strcpy(record_->photoPath, "out");
    ASSERT_EQ(Read(ImageSet(c.make_images, c.photo_type)), MIREQ_OK);
    // The serial image-set read leaves "tmp.bmp".
    EXPECT_EQ(FilesUnder("."), c.files);
    for (const std::string& file : c.files) {
      if (file.rfind("out/", 0) == 0) {
        EXPECT_EQ(Head(file, 2), c.magic) << file;
      }
    }
    EXPECT_EQ(std::strlen(record_->headPhotoBase64) > 0, c.base64);
    EXPECT_STREQ(record_->ID_CardTag, c.tag);
  }
}

TEST_F(ReadFiles, APhotoPathWhoseFolderCannotBeMadeWritesNothing) {
  PutCard("resident_id.card");
  { std::ofstream("blocker") << "a file where a folder should be"; }
  std::strcpy(record_->photoPath, "blocker/sub/zp.jpg");
  CardReadArgs args;
  args.select_times = 1;
  EXPECT_EQ(Read(args), MIREQ_E_PHOTO_FOLDER_MISSING);
  EXPECT_THAT(FilesUnder("."), ::testing::ElementsAre("blocker"));
  EXPECT_TRUE(Heard().empty()) << "nothing sent to the reader";
}

}  // namespace
}  // namespace mireq::idcard
