/*
 * Tests saving, loading and converting picture files in BMP and JPEG, and the built-in card
 * templates. Pictures are written under relative names in a ScratchFolder, then examined from
 * outside through Identify and the raw bytes, or read back through LoadImageFile. The caller's
 * format decides what is written, while loading has to recognise the format from the content.
 * Anything that cannot be read as a picture comes back as an empty Image.
 */
#include "imaging/image_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "imaging/backend.h"
#include "imaging/embedded_files.h"
#include "imaging/scratch_folder.h"
#include "platform/files.h"

namespace mireq::imaging {
namespace {

using testing::Identify;
using testing::ScratchFolder;

// The result of the read is not reported, so callers check the size before they index into the
// bytes.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  platform::ReadWholeFile(path, 1 << 24, bytes);
  return bytes;
}

TEST(FormatForPhotoType, OneIsBmpEverythingElseJpeg) {
  EXPECT_EQ(FormatForPhotoType(1), ImageFileFormat::kBmp);
  for (std::int32_t type : {0, 2, -1, 100}) {
    EXPECT_EQ(FormatForPhotoType(type), ImageFileFormat::kJpeg) << type;
  }
}

// The format is chosen by the caller; the extension of the file name is never consulted.
// (identify names a BMP with a 40-byte information header "BMP3".)
TEST(SaveImage, WritesTheGivenFormatWhateverTheExtension) {
  ScratchFolder folder;
  const Image picture = LoadTemplate(206);
  ASSERT_EQ(picture.width(), 340);
  struct Case {
    const char* name;
    ImageFileFormat format;
    const char* identified;
  };
  // Every name either contradicts its format or has no extension that could suggest one.
  const Case cases[] = {
      {"face.jpg", ImageFileFormat::kBmp, "BMP3 340x216"},
      {"face.bmp", ImageFileFormat::kJpeg, "JPEG 340x216"},
      {"face", ImageFileFormat::kJpeg, "JPEG 340x216"},
      {"face.png", ImageFileFormat::kBmp, "BMP3 340x216"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SaveImage(picture, c.name, c.format), MIREQ_OK) << c.name;
    EXPECT_EQ(Identify(c.name), c.identified) << c.name;
    // The leading bytes are checked as well as the identify output: B for a BMP, FF D8 for a JPEG.
    const std::vector<std::uint8_t> bytes = FileBytes(c.name);
    ASSERT_GE(bytes.size(), 2u);
    if (c.format == ImageFileFormat::kBmp) {
      EXPECT_EQ(bytes[0], 'B') << c.name;
    } else {
      EXPECT_EQ(bytes[0], 0xFF) << c.name;
      EXPECT_EQ(bytes[1], 0xD8) << c.name;
    }
  }
}

TEST(SaveImage, ReplacesAnExistingFileAndFailsOnAnUnwritablePath) {
  ScratchFolder folder;
  {
    // The block closes the stream, so the old content is on disk before it is replaced. At 100000
    // bytes it is longer than the new file, so a write that did not truncate would leave a tail
    // and fail the size check.
    std::ofstream old("head.jpg");
    old << std::string(100000, 'x');
  }
  const Image picture = Image::Create(102, 126, 24);
  ASSERT_EQ(SaveImage(picture, "head.jpg", ImageFileFormat::kBmp), MIREQ_OK);
  // A row of 102 pixels takes 306 bytes, padded to 308; with 126 rows and 54 bytes of headers the
  // file has 38862.
  EXPECT_EQ(FileBytes("head.jpg").size(), 54u + 308u * 126u);
  EXPECT_NE(SaveImage(picture, "no-such-folder/head.jpg", ImageFileFormat::kJpeg), MIREQ_OK);
  // An empty image must fail before the file is created, or a useless file would be left behind.
  EXPECT_NE(SaveImage(Image(), "empty.bmp", ImageFileFormat::kBmp), MIREQ_OK);
  EXPECT_FALSE(platform::PathExists("empty.bmp"));
}

TEST(LoadImageFile, ReadsBothFormatsAndGivesEmptyForMissingOrForeignFiles) {
  ScratchFolder folder;
  const Image picture = LoadTemplate(207);
  ASSERT_EQ(SaveImage(picture, "a.bmp", ImageFileFormat::kBmp), MIREQ_OK);
  ASSERT_EQ(SaveImage(picture, "a.jpg", ImageFileFormat::kJpeg), MIREQ_OK);
  const Image bmp = LoadImageFile("a.bmp");
  EXPECT_EQ(bmp.width(), 340);
  EXPECT_EQ(bmp.height(), 217);
  // Only the BMP is compared pixel by pixel. JPEG is lossy, so size and depth are all that is
  // checked for it.
  EXPECT_TRUE(std::equal(bmp.pixels().begin(), bmp.pixels().end(), picture.pixels().begin()));
  const Image jpeg = LoadImageFile("a.jpg");
  EXPECT_EQ(jpeg.width(), 340);
  EXPECT_EQ(jpeg.height(), 217);
  EXPECT_EQ(jpeg.bits(), 24);

  EXPECT_TRUE(LoadImageFile("tmp.bmp").empty());
  // A directory exists as a path but has no content to read, unlike the missing file above.
  EXPECT_TRUE(LoadImageFile(".").empty());
  {
    std::ofstream text("text.bmp");
    text << "not a picture";
  }
  EXPECT_TRUE(LoadImageFile("text.bmp").empty());
  // A JPEG cut short is not a picture either.
  std::vector<std::uint8_t> cut = FileBytes("a.jpg");
  // The first third keeps the JPEG signature, so the data is recognised but ends too early.
  cut.resize(cut.size() / 3);
  EXPECT_TRUE(DecodeImage(cut).empty());
}

TEST(EncodeJpeg, PaletteImagesComeOutInTheirColours) {
  Image grey = Image::Create(16, 16, 8);
  // Only indexes are set here, so the test relies on a new 8-bit image having a palette that maps
  // 0x40 to the grey of that level.
  for (std::size_t i = 0; i < grey.pixels().size(); ++i) grey.pixels()[i] = 0x40;
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(EncodeJpeg(grey, file));
  const Image back = DecodeJpeg(file);
  ASSERT_EQ(back.width(), 16);
  const std::uint32_t colour = back.ColourAt(8, 8);
  for (int shift : {0, 8, 16}) {
    // Each channel is checked by itself, with a tolerance of 2 for the loss in JPEG coding.
    EXPECT_NEAR(static_cast<int>(colour >> shift & 0xFF), 0x40, 2);
  }
}

TEST(Templates, HaveTheirSizesAndDepth) {
  struct Case {
    int id, width, height;
  };
  // The heights match the finished faces: 216 and 217 for resident cards, 214 twice for foreign
  // ones. The ids on either side of the range, 205 and 210, must give an empty image.
  for (const Case& c :
       {Case{206, 340, 216}, Case{207, 340, 217}, Case{208, 340, 214}, Case{209, 340, 214}}) {
    const Image image = LoadTemplate(c.id);
    EXPECT_EQ(image.width(), c.width) << c.id;
    EXPECT_EQ(image.height(), c.height) << c.id;
    EXPECT_EQ(image.bits(), 24) << c.id;
  }
  EXPECT_TRUE(LoadTemplate(205).empty());
  EXPECT_TRUE(LoadTemplate(210).empty());
}

}  // namespace
}  // namespace mireq::imaging
