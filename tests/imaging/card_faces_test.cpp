/*
 * Tests how an address is broken into lines and how the front and back pictures of resident and
 * foreign cards are drawn and saved. Most renderer tests pass a RecordingPainter, which turns each
 * text into a DrawStep, so that wording, font, position and order can be compared without looking
 * at glyphs. Others leave the painter out and inspect the written files. The renderers read the
 * head photo from the path in FaceFiles, so a photo has to be on disk before a render can succeed.
 */
#include "imaging/card_faces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_codec.h"
#include "imaging/embedded_files.h"
#include "imaging/gbk_text.h"
#include "imaging/scratch_folder.h"
#include "platform/files.h"

namespace mireq::imaging {
namespace {

using testing::Gbk;
using testing::Identify;
using testing::ScratchFolder;

// ---------------------------------------------------------------------------------------------
// Address lines

TEST(BreakAddressLines, BreaksAfterTheLastTwoByteCharacterThatFits) {
  const std::string chinese12 = Gbk("北京市海淀区中关村大街");  // 11 characters, 22 bytes
  struct Case {
    const char* what;
    std::string address;
    std::vector<std::size_t> lengths;
  };
  // In the digit case ten characters take 20 bytes and the digit makes 21, so the next character
  // would end at 23, past the limit of 22. The break goes back behind the tenth character, leaving
  // 13 bytes. Thirty sevens offer no two-byte character to break after, so single bytes are split
  // off until the remaining 22 fit on one line.
  const Case cases[] = {
      {"empty", "", {}},
      {"exactly 22 bytes: one line", chinese12, {22}},
      {"12 characters: 22 and 2", chinese12 + Gbk("号"), {22, 2}},
      {"ends before a digit", Gbk("北京市海淀区中关村大") + "1" + Gbk("号院二号楼六"), {20, 13}},
      {"digits and letters only, short", "12A", {3}},
      {"a run of single bytes gives one-byte lines",
       std::string(30, '7'),
       {1, 1, 1, 1, 1, 1, 1, 1, 22}},
      {"never splits a character behind an odd byte", "1" + chinese12 + Gbk("号"), {21, 4}},
      {"two-byte characters with a low second byte", std::string(24, '\0'), {22, 2}},
  };
  // Taken by value because the last case has its address rewritten below.
  for (Case c : cases) {
    // The table holds 24 zero bytes as a marker for the last case; the other address of 24 bytes
    // does not start with zero. The bytes become pairs of 81 40, whose second byte lies in the
    // ASCII range, so a check of each byte on its own would take it for a single-byte character.
    if (c.address.size() == 24 && c.address[0] == '\0') {
      for (std::size_t i = 0; i < 24; i += 2) {
        c.address[i] = '\x81';  // 丂 and friends: second byte 0x40..0x7E
        c.address[i + 1] = '\x40';
      }
    }
    std::vector<std::size_t> lengths;
    std::string joined;
    for (std::string_view line : BreakAddressLines(c.address)) {
      lengths.push_back(line.size());
      joined += line;
      EXPECT_LE(line.size(), kAddressLineBytes) << c.what;
    }
    EXPECT_EQ(lengths, c.lengths) << c.what;
    // Nothing may be dropped or added at a break, digits included. This holds for these short
    // addresses; the line limit tested below cuts longer ones.
    EXPECT_EQ(joined, c.address) << c.what << ": lines put together give the address";
  }
}

TEST(BreakAddressLines, KeepsAtMostTenLines) {
  // Without the limit, 200 single bytes would give 179 lines: 178 of one byte and a last one of
  // 22.
  const std::vector<std::string_view> lines = BreakAddressLines(std::string(200, 'x'));
  EXPECT_EQ(lines.size(), kMaxAddressLines);
}

// ---------------------------------------------------------------------------------------------
// Renderers

// Records every text drawn, and which picture it went to (by the picture's height).
struct DrawStep {
  // Tells front from back on resident cards, 216 against 217. Both foreign pictures are 214 high,
  // so there it cannot.
  int picture_height;
  FontSpec font;
  std::string text;
  int left, top;

  // Compares every field, so two step lists are equal only if order, font, bytes and position all
  // agree.
  friend bool operator==(const DrawStep& a, const DrawStep& b) {
    return a.picture_height == b.picture_height && a.font == b.font && a.text == b.text &&
           a.left == b.left && a.top == b.top;
  }
  // GoogleTest prints steps through this when a comparison fails. The byte count helps because the
  // text is GBK and may not be readable on the terminal.
  friend std::ostream& operator<<(std::ostream& out, const DrawStep& s) {
    return out << "{" << s.picture_height << ", " << s.font.face << " " << s.font.height << "/"
               << s.font.width << "/" << s.font.weight << ", \"" << s.text << "\" ("
               << s.text.size() << " bytes), " << s.left << ", " << s.top << "}";
  }
};

// Leaves the image untouched and reports success, so rendering carries on and the saved picture
// holds just the template and the photo.
class RecordingPainter final : public TextPainter {
 public:
  Result DrawText(Image& image, const FontSpec& font, std::span<const std::uint8_t> gbk, int left,
                  int top) override {
    // The bytes are copied into a string because the recorded steps outlive the call and the span
    // does not own its data.
    steps.push_back({image.height(), font, std::string(gbk.begin(), gbk.end()), left, top});
    return MIREQ_OK;
  }
  std::vector<DrawStep> steps;
};

// Writes a head photo bitmap of one colour.
void WritePhoto(const std::string& path, std::uint8_t level, int width = 102, int height = 126) {
  // Every byte gets the same level, so the photo is an even grey, from black at 0x00 to white at
  // 0xFF. The default of 102 x 126 can be changed to test photos of another size.
  Image photo = Image::Create(width, height, 24);
  for (std::uint8_t& byte : photo.pixels()) byte = level;
  ASSERT_EQ(SaveImage(photo, path, ImageFileFormat::kBmp), MIREQ_OK);
}

// Members are constructed before SetUp runs, so folder_ already exists when the photo is written
// under its relative name. The files_ entries are the front, the back and the photo, in that
// order.
class CardFacesTest : public ::testing::Test {
 protected:
  void SetUp() override { WritePhoto("tmp.bmp", 0x80); }

  ScratchFolder folder_;
  FaceFiles files_{"front.jpg", "back.jpg", "tmp.bmp"};
  RecordingPainter painter_;
};

TEST_F(CardFacesTest, ResidentDrawsEveryStepInOrder) {
  const std::string name = Gbk("张三"), gender = Gbk("男"), nation = Gbk("汉");
  const std::string address = Gbk("北京市海淀区中关村大街") + Gbk("1号");
  const std::string authority = Gbk("北京市公安局海淀分局");
  const std::string validity = "2015.01.01-2035.01.01";
  const ResidentFaceTexts texts{
      name, gender, nation, "1990 1 5", address, "11010119900105123X", authority, validity};
  ASSERT_EQ(RenderResidentFaces(texts, ImageFileFormat::kJpeg, files_, &painter_), MIREQ_OK);
  using namespace fonts;
  // The order is part of what is checked, and it does not follow the layout: the card number comes
  // first and the back's two texts stand between front steps. The birth date is cut into 4, 2 and
  // 2 characters, so "1990 1 5" gives "1990", " 1" and " 5". Address lines start at top 112 and go
  // down by 20.
  const std::vector<DrawStep> expected = {
      {216, kR1, "11010119900105123X", 120, 180},
      {216, kR2, name, 60, 30},
      {216, kR3, gender, 60, 57},
      {216, kR3, nation, 135, 57},
      {216, kR3, Gbk("北京市海淀区中关村大街"), 60, 112},
      {216, kR3, Gbk("1号"), 60, 132},
      {217, kR3, authority, 140, 155},
      {216, kR4, "1990", 60, 83},
      {216, kR4, " 1", 114, 83},
      {216, kR4, " 5", 145, 83},
      {217, kR4, validity, 140, 182},
  };
  EXPECT_EQ(painter_.steps, expected);
}

TEST_F(CardFacesTest, ResidentEmptyAddressDrawsNoLineAndStillSucceeds) {
  const ResidentFaceTexts texts{"A", "B", "C", "19900105", "", "1", "D", "E"};
  ASSERT_EQ(RenderResidentFaces(texts, ImageFileFormat::kJpeg, files_, &painter_), MIREQ_OK);
  // Top 112 belongs to the first address line, so no step may use it, not even with an empty text.
  for (const DrawStep& step : painter_.steps) EXPECT_NE(step.top, 112) << step;
  // The full list above has eleven steps, two of them address lines.
  EXPECT_EQ(painter_.steps.size(), 9u) << "every step but the address lines";
}

TEST_F(CardFacesTest, ForeignDrawsEveryStepInOrder) {
  const std::string english = "ZHANG, SAN";
  const std::string chinese = Gbk("张 三");
  const std::string gender = Gbk("男") + "/M";
  const std::string nationality = Gbk("美国") + "/USA";
  const ForeignFaceTexts texts{english,     gender,  "USA110099887766",
                               nationality, chinese, "2020.01.02-2030.01.02",
                               "1985.12.31"};
  ASSERT_EQ(RenderForeignFaces(texts, ImageFileFormat::kJpeg, files_, &painter_), MIREQ_OK);
  using namespace fonts;
  // Gender and nationality are split in front of the slash, and each part has its own font. The
  // second part starts 6 pixels further right for each byte before it: four bytes of nationality
  // put "/USA" at 27 + 24 = 51. The issuing authority is fixed text that the caller does not
  // supply.
  const std::vector<DrawStep> expected = {
      {214, kF1, "USA110099887766", 27, 180},
      {214, kF2, english, 27, 25},
      {214, kF3, chinese, 27, 40},
      {214, kF3, Gbk("男"), 27, 75},
      {214, kF2, "/M", 39, 75},
      {214, kF6, "1985.12.31", 102, 75},
      {214, kF3, Gbk("美国"), 27, 103},
      {214, kF4, "/USA", 27 + 6 * 4, 103},
      {214, kF6, "2020.01.02-2030.01.02", 27, 128},
      {214, kF3, Gbk("公安部"), 27, 156},
      {214, kF5, "/Ministry of Public Security", 63, 156},
  };
  EXPECT_EQ(painter_.steps, expected);
}

TEST_F(CardFacesTest, ForeignSplitsLongNamesOverTwoLines) {
  struct Case {
    std::string english, chinese;
    std::vector<DrawStep> name_steps;  // the steps at tops 15, 25, 40 and 50
  };
  using namespace fonts;
  const std::string c14 = Gbk("阿尔伯特爱因斯坦阿尔伯特爱因");  // 14 characters, 28 bytes
  // The first case fills one line exactly, with 26 bytes of English and 28 of Chinese; the second
  // goes one character over. A long English name then starts higher, at 15, and continues at 25,
  // while a long Chinese name keeps its first line at 40 and continues at 50.
  const Case cases[] = {
      {std::string(26, 'A'),
       c14,
       {{214, kF2, std::string(26, 'A'), 27, 25}, {214, kF3, c14, 27, 40}}},
      {std::string(26, 'A') + "B",
       c14 + Gbk("坦"),
       {{214, kF2, std::string(26, 'A'), 27, 15},
        {214, kF2, "B", 27, 25},
        {214, kF3, c14, 27, 40},
        {214, kF3, Gbk("坦"), 27, 50}}},
  };
  for (const Case& c : cases) {
    // A painter of its own for each case keeps the steps of the first case out of the second.
    RecordingPainter painter;
    const ForeignFaceTexts texts{c.english, "", "", "", c.chinese, "", ""};
    ASSERT_EQ(RenderForeignFaces(texts, ImageFileFormat::kJpeg, files_, &painter), MIREQ_OK);
    std::vector<DrawStep> name_steps;
    for (const DrawStep& step : painter.steps) {
      // Picks out the name lines by their top position; the other texts are drawn at different
      // heights.
      if (step.top == 15 || step.top == 25 || step.top == 40 || step.top == 50) {
        name_steps.push_back(step);
      }
    }
    EXPECT_EQ(name_steps, c.name_steps) << c.english.size() << " bytes";
  }
}

TEST_F(CardFacesTest, ForeignNationalityWithoutSlashIsDrawnWholeInF3) {
  const ForeignFaceTexts texts{"", "", "", "XYZ", "", "", ""};
  ASSERT_EQ(RenderForeignFaces(texts, ImageFileFormat::kJpeg, files_, &painter_), MIREQ_OK);
  std::vector<DrawStep> nationality;
  for (const DrawStep& step : painter_.steps) {
    if (step.top == 103) nationality.push_back(step);
  }
  // The part behind the slash is still drawn when there is none, as an empty text placed after
  // three bytes: 27 + 18 = 45.
  const std::vector<DrawStep> expected = {{214, fonts::kF3, "XYZ", 27, 103},
                                          {214, fonts::kF4, "", 27 + 18, 103}};
  EXPECT_EQ(nationality, expected);
}

// The format follows the photo type, never the file names.
TEST_F(CardFacesTest, PicturesAreWrittenInTheFormatOfThePhotoType) {
  struct Case {
    std::int32_t photo_type;
    const char* front_identified;
    const char* back_identified;
  };
  const Case cases[] = {
      {1, "BMP3 340x216", "BMP3 340x217"},
      {0, "JPEG 340x216", "JPEG 340x217"},
      {2, "JPEG 340x216", "JPEG 340x217"},
  };
  const ResidentFaceTexts resident{"A", "B", "C", "19900105", "D", "1", "E", "F"};
  for (const Case& c : cases) {
    // Each name contradicts the format in at least one case, so a choice made by extension would
    // be caught. The same files are overwritten every time.
    const FaceFiles files{"f.jpg", "b.bmp", "tmp.bmp"};
    // No painter is passed here, so the default one does the drawing and the finished files are
    // inspected.
    ASSERT_EQ(RenderResidentFaces(resident, FormatForPhotoType(c.photo_type), files), MIREQ_OK);
    EXPECT_EQ(Identify("f.jpg"), c.front_identified) << c.photo_type;
    EXPECT_EQ(Identify("b.bmp"), c.back_identified) << c.photo_type;
  }
  const ForeignFaceTexts foreign{"A", "", "1", "", "", "", ""};
  ASSERT_EQ(RenderForeignFaces(foreign, ImageFileFormat::kBmp, files_), MIREQ_OK);
  EXPECT_EQ(Identify("front.jpg"), "BMP3 340x214");
  EXPECT_EQ(Identify("back.jpg"), "BMP3 340x214");
}

TEST_F(CardFacesTest, WhitePhotoLeavesTheTemplateAndBlackPhotoDarkensItsRectangle) {
  const ResidentFaceTexts nothing{};
  // BMP keeps pixels exactly, which the comparisons below rely on; JPEG would alter them.
  const FaceFiles files{"front.bmp", "back.bmp", "photo.bmp"};
  // White must leave the template showing through and black must give 0, so the photo is combined
  // with the background. A plain copy would put a white rectangle there.
  WritePhoto("photo.bmp", 0xFF);
  ASSERT_EQ(RenderResidentFaces(nothing, ImageFileFormat::kBmp, files, &painter_), MIREQ_OK);
  const Image blank = LoadTemplate(206);
  Image front = LoadImageFile("front.bmp");
  // Stops the test before the pixel comparison if loading failed or the size is wrong.
  ASSERT_EQ(front.height(), 216);
  EXPECT_TRUE(std::equal(front.pixels().begin(), front.pixels().end(), blank.pixels().begin()));

  // A photo smaller than usual shows that it is placed at its own size: offset (9, 19) is its last
  // pixel, and the points at 10 across and 20 down must still be template.
  WritePhoto("photo.bmp", 0x00, 10, 20);
  ASSERT_EQ(RenderResidentFaces(nothing, ImageFileFormat::kBmp, files, &painter_), MIREQ_OK);
  front = LoadImageFile("front.bmp");
  EXPECT_EQ(front.ColourAt(kPhotoLeft, kPhotoTop), 0u);
  EXPECT_EQ(front.ColourAt(kPhotoLeft + 9, kPhotoTop + 19), 0u);
  EXPECT_EQ(front.ColourAt(kPhotoLeft + 10, kPhotoTop), blank.ColourAt(kPhotoLeft + 10, kPhotoTop));
  EXPECT_EQ(front.ColourAt(kPhotoLeft, kPhotoTop + 20), blank.ColourAt(kPhotoLeft, kPhotoTop + 20));
}

TEST_F(CardFacesTest, UnreadableHeadPhotoWritesNoFile) {
  const ResidentFaceTexts resident{"A", "B", "C", "19900105", "D", "1", "E", "F"};
  const ForeignFaceTexts foreign{"A", "", "1", "", "", "", ""};
  for (const char* photo : {"missing.bmp", "bad.bmp"}) {
    // The junk file has the BMP signature and nothing usable after it, so it can be read but not
    // decoded. The other name is never created, so both ways of failing are covered.
    if (std::string(photo) == "bad.bmp") {
      const std::uint8_t junk[] = {'B', 'M', 1, 2, 3};
      platform::WriteWholeFile("bad.bmp", junk);
    }
    const FaceFiles files{"f.jpg", "b.jpg", photo};
    EXPECT_EQ(RenderResidentFaces(resident, ImageFileFormat::kJpeg, files, &painter_),
              kFrontNotWritten);
    EXPECT_EQ(RenderForeignFaces(foreign, ImageFileFormat::kJpeg, files, &painter_),
              kFrontNotWritten);
    // Neither renderer may leave a file behind, not even the back, which does not need the photo.
    // These names are not used by the fixture, so finding one would mean that a renderer wrote it.
    EXPECT_FALSE(platform::PathExists("f.jpg")) << photo;
    EXPECT_FALSE(platform::PathExists("b.jpg")) << photo;
  }
}

TEST_F(CardFacesTest, AFailedWriteTellsWhichPictureIsMissing) {
  const ResidentFaceTexts resident{"A", "B", "C", "19900105", "D", "1", "E", "F"};
  // The result names the picture whose write failed; whether the other one reached the disk is not
  // checked here.
  EXPECT_EQ(RenderResidentFaces(resident, ImageFileFormat::kJpeg,
                                {"front.jpg", "no-such-folder/back.jpg", "tmp.bmp"}, &painter_),
            kBackNotWritten);
  EXPECT_EQ(RenderResidentFaces(resident, ImageFileFormat::kJpeg,
                                {"no-such-folder/front.jpg", "back.jpg", "tmp.bmp"}, &painter_),
            kFrontNotWritten);
}

TEST_F(CardFacesTest, FontsAreAddedOnceForBothCardKinds) {
  const ForeignFaceTexts foreign{"A", "", "1", "", "", "", ""};
  // The default painter is needed here, because the recording one never touches fonts.
  ASSERT_EQ(RenderForeignFaces(foreign, ImageFileFormat::kJpeg, files_), MIREQ_OK);
  EXPECT_TRUE(ModuleFontsAdded());
  // Described before the resident render and compared after it, so a second card kind must not
  // change which font is found.
  const std::string ocr = DescribeFont(fonts::kF1);
  const ResidentFaceTexts resident{"A", "B", "C", "19900105", "D", "1", "E", "F"};
  ASSERT_EQ(RenderResidentFaces(resident, ImageFileFormat::kJpeg, files_), MIREQ_OK);
  EXPECT_EQ(DescribeFont(fonts::kR1), ocr) << "R1 and F1 are the same font";
}

}  // namespace
}  // namespace mireq::imaging
