// The stand-in photo decoder as the module sees it: a library beside the module with GetBmp.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>

#include "imaging/image_file.h"
#include "imaging/scratch_folder.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "wltrs/photo_format.h"

namespace mireq {
namespace {

using GetBmpFunction = int (*)(const char*, int);

GetBmpFunction StandInGetBmp() {
  static const platform::LibraryHandle library =
      platform::LoadLibraryFile(MIREQ_BINARY_DIR "/src/host/" + platform::LibraryFileName("WltRS"));
  return reinterpret_cast<GetBmpFunction>(platform::FindLibraryEntry(library, "GetBmp"));
}

standin::GreyPhoto Ramp() {
  standin::GreyPhoto grey{};
  for (int y = 0; y < standin::kPhotoHeight; ++y) {
    for (int x = 0; x < standin::kPhotoWidth; ++x) {
      grey[static_cast<std::size_t>(y * standin::kPhotoWidth + x)] =
          static_cast<std::uint8_t>(x < standin::kPhotoWidth / 2 ? 0 : 15);
    }
  }
  return grey;
}

TEST(StandInDecoder, DecodesItsPhotoIntoTheBitmapBesideIt) {
  testing::ScratchFolder folder;
  ASSERT_NE(StandInGetBmp(), nullptr);
  const auto encoded = standin::EncodePhoto(Ramp());
  ASSERT_EQ(platform::WriteWholeFile("tmp.wlt", encoded), 1024);
  ASSERT_EQ(StandInGetBmp()("tmp.wlt", 1), 1);
  EXPECT_EQ(testing::Identify("tmp.bmp"), "BMP3 102x126");
  const imaging::Image bitmap = imaging::LoadImageFile("tmp.bmp");
  ASSERT_EQ(bitmap.bits(), 24);
  EXPECT_EQ(bitmap.ColourAt(0, 0), 0x000000u) << "black half";
  EXPECT_EQ(bitmap.ColourAt(101, 125), 0xFFFFFFu) << "white half";
}

TEST(StandInDecoder, UndecodableBytesWriteNothingAndGiveZero) {
  testing::ScratchFolder folder;
  ASSERT_NE(StandInGetBmp(), nullptr);
  auto corrupt = standin::EncodePhoto(Ramp());
  corrupt[500] ^= 0x01;  // the check sum no longer matches
  auto wrong_size = standin::EncodePhoto(Ramp());
  wrong_size[5] = 35;
  std::array<std::uint8_t, 1024> zeros{};
  for (const auto* bytes : {&corrupt, &wrong_size, &zeros}) {
    ASSERT_EQ(platform::WriteWholeFile("tmp.wlt", *bytes), 1024);
    EXPECT_EQ(StandInGetBmp()("tmp.wlt", 1), 0);
    EXPECT_FALSE(std::filesystem::exists("tmp.bmp"));
  }
  ASSERT_EQ(platform::WriteWholeFile("short.wlt", std::span(corrupt).first(100)), 100);
  EXPECT_EQ(StandInGetBmp()("short.wlt", 1), 0);
  EXPECT_EQ(StandInGetBmp()("missing.wlt", 1), 0);
  EXPECT_EQ(StandInGetBmp()(nullptr, 1), 0);
  EXPECT_FALSE(std::filesystem::exists("short.bmp"));
}

}  // namespace
}  // namespace mireq
