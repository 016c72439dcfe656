/*
 * Draws a card's texts on copies of its front and back templates, combines the head photo into the
 * front and saves both pictures. Both renderers follow the same course: Start must succeed before
 * Draw, since it adds the fonts, settles the painter and fills the pictures, and Finish comes last
 * to add the photo and write the files. The pictures are static and shared by all renderings in
 * the process, so one rendering must end before the next starts.
 */
#include "imaging/card_faces.h"

#include <algorithm>
#include <cstdint>

#include "imaging/embedded_files.h"
#include "imaging/image.h"
#include "platform/files.h"

namespace mireq::imaging {
namespace {

constexpr int kResidentFront = 206;
constexpr int kResidentBack = 207;
constexpr int kForeignFront = 208;
constexpr int kForeignBack = 209;

// True for the first byte of a two-byte GBK character. The cast matters where char is signed: 0xB9
// would otherwise compare as a negative number.
bool IsLeadByte(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// Bytes [from, from + count) of a text, cut to the text.
std::string_view Part(std::string_view text, std::size_t from,
                      std::size_t count = std::string_view::npos) {
  // substr throws when from is beyond the end, so a text that is too short gives an empty part
  // instead.
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

// The two pictures of a rendering. They are kept between renderings (they are templates again
// at the start of each) so that their pixel memory is not given back and taken again each time.
struct Pictures {
  Image front;
  Image back;
};

// Rendering binds references to these two images, so a new Rendering object brings no pictures of
// its own.
Pictures& ReusedPictures() {
  static Pictures pictures;
  return pictures;
}

// One rendering: the painter, the two pictures, and the steps shared by both card kinds.
class Rendering {
 public:
  explicit Rendering(TextPainter* painter)
      : painter_(painter), front_(ReusedPictures().front), back_(ReusedPictures().back) {}

  Result Start(int front_id, int back_id) {
    if (AddModuleFonts() != MIREQ_OK) return kFrontNotWritten;
    // The platform's painter may be asked for only after the fonts were added, hence the order. A
    // painter passed in by the caller is kept.
    if (painter_ == nullptr) painter_ = &PlatformTextPainter();
    // The pictures start as copies of the templates.
    front_ = TemplateImage(front_id);
    back_ = TemplateImage(back_id);
    // A template whose id is unknown or whose file cannot be decoded arrives here as an empty
    // image.
    if (front_.empty() || back_.empty()) return kFrontNotWritten;
    return MIREQ_OK;
  }

  void Draw(Image& picture, const FontSpec& font, std::string_view text, int left, int top) {
    painter_->DrawText(picture, font,
                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, left,
                       top);
  }

  Image& front() { return front_; }
  Image& back() { return back_; }

  // Lays the head photo on the front, writes both pictures and checks that both files exist.
  Result Finish(ImageFileFormat format, const FaceFiles& files) {
    const Image photo = LoadImageFile(files.head_photo);
    // With AND, a white photo pixel (0xFF in each byte) leaves the template as it is and a black
    // one turns it black. This runs before either save, so a photo that cannot be loaded leaves
    // both files unwritten.
    if (photo.empty() || !CopyPixels(front_, kPhotoLeft, kPhotoTop, photo.width(), photo.height(),
                                     photo, RasterOp::kAnd)) {
      return kFrontNotWritten;
    }
    // Both saves run before either result is examined, so the back is attempted even when the
    // front failed. When both fail, the front's result is the one reported.
    const Result front_saved = SaveImage(front_, files.front, format);
    const Result back_saved = SaveImage(back_, files.back, format);
    if (front_saved != MIREQ_OK || !platform::CanOpenForReading(files.front)) {
      return kFrontNotWritten;
    }
    if (back_saved != MIREQ_OK || !platform::CanOpenForReading(files.back)) return kBackNotWritten;
    return MIREQ_OK;
  }

 private:
  TextPainter* painter_;
  Image& front_;
  Image& back_;
};

}  // namespace

// Cuts lines greedily from pos. Ten two-byte characters followed by "12" and one more two-byte
// character make 24 bytes: the walk reaches byte 22, but the last two-byte end is at 20, so the
// first line has 20 bytes and the digits move to the next line with the character after them.
std::vector<std::string_view> BreakAddressLines(std::string_view address) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  const std::size_t n = address.size();
  while (pos < n && lines.size() < kMaxAddressLines) {
    if (n - pos <= kAddressLineBytes) {
      lines.push_back(address.substr(pos));
      break;
    }
    // Walk whole characters; the line ends after the last two-byte character that fits.
    std::size_t end = 0;
    std::size_t first_length = 0;
    for (std::size_t i = pos; i < n;) {
      // A lead byte at the very end of the address counts as a single byte, so a pair never
      // reaches past the text.
      const std::size_t length = IsLeadByte(address[i]) && i + 1 < n ? 2 : 1;
      if (first_length == 0) first_length = length;
      if (i + length - pos > kAddressLineBytes) break;
      i += length;
      if (length == 2) end = i;
    }
    // Without a two-byte character in reach, the line is one character long. Thirty digits give
    // eight lines of one digit, then a ninth with the remaining 22. Since first_length is at least
    // 1, pos always advances and the loop ends.
    const std::size_t line_length = end != 0 ? end - pos : first_length;
    lines.push_back(address.substr(pos, line_length));
    pos += line_length;
  }
  return lines;
}

Result RenderResidentFaces(const ResidentFaceTexts& texts, ImageFileFormat format,
                           const FaceFiles& files, TextPainter* painter) {
  using namespace fonts;
  Rendering r(painter);
  if (const Result started = r.Start(kResidentFront, kResidentBack); started != MIREQ_OK) {
    return started;
  }
  r.Draw(r.front(), kR1, texts.id_number, 120, 180);
  r.Draw(r.front(), kR2, texts.name, 60, 30);
  r.Draw(r.front(), kR3, texts.gender, 60, 57);
  r.Draw(r.front(), kR3, texts.nation, 135, 57);
  int top = 112;
  for (const std::string_view line : BreakAddressLines(texts.address)) {
    r.Draw(r.front(), kR3, line, 60, top);
    top += 20;
  }
  r.Draw(r.back(), kR3, texts.authority, 140, 155);
  // The date is cut by position: "19900215" is drawn as 1990, 02 and 15.
  r.Draw(r.front(), kR4, Part(texts.birth, 0, 4), 60, 83);
  r.Draw(r.front(), kR4, Part(texts.birth, 4, 2), 114, 83);
  r.Draw(r.front(), kR4, Part(texts.birth, 6, 2), 145, 83);
  r.Draw(r.back(), kR4, texts.validity, 140, 182);
  return r.Finish(format, files);
}

Result RenderForeignFaces(const ForeignFaceTexts& texts, ImageFileFormat format,
                          const FaceFiles& files, TextPainter* painter) {
  using namespace fonts;
  Rendering r(painter);
  if (const Result started = r.Start(kForeignFront, kForeignBack); started != MIREQ_OK) {
    return started;
  }
  Image& front = r.front();
  r.Draw(front, kF1, texts.permit_number, 27, 180);
  // A long name starts one row higher and ends on the row a short name uses: 30 bytes give 26 at y
  // 15 and 4 at y 25.
  if (texts.english_name.size() > 26) {
    r.Draw(front, kF2, Part(texts.english_name, 0, 26), 27, 15);
    r.Draw(front, kF2, Part(texts.english_name, 26), 27, 25);
  } else {
    r.Draw(front, kF2, texts.english_name, 27, 25);
  }
  // Here a short name takes the upper row and only the rest of a long one goes below. 28 bytes are
  // 14 two-byte characters, so a name made up of those alone is not cut inside a character.
  if (texts.chinese_name.size() > 28) {
    r.Draw(front, kF3, Part(texts.chinese_name, 0, 28), 27, 40);
    r.Draw(front, kF3, Part(texts.chinese_name, 28), 27, 50);
  } else {
    r.Draw(front, kF3, texts.chinese_name, 27, 40);
  }
  // The first two bytes are one GBK character. The Latin rest, such as "/M", starts two 6-pixel
  // cells further right: 27 + 12 = 39.
  r.Draw(front, kF3, Part(texts.gender, 0, 2), 27, 75);
  r.Draw(front, kF2, Part(texts.gender, 2), 39, 75);
  r.Draw(front, kF6, Part(texts.birth, 0, 10), 102, 75);
  // Without a slash, find gives npos and min turns it into the text's size, so the second part is
  // empty. With four bytes before the slash, the rest starts at 27 + 6 * 4 = 51.
  const std::size_t slash = std::min(texts.nationality.find('/'), texts.nationality.size());
  r.Draw(front, kF3, Part(texts.nationality, 0, slash), 27, 103);
  r.Draw(front, kF4, Part(texts.nationality, slash), 27 + 6 * static_cast<int>(slash), 103);
  r.Draw(front, kF6, texts.validity, 27, 128);
  r.Draw(front, kF3, "\xB9\xAB\xB0\xB2\xB2\xBF", 27, 156);  // 公安部
  // The six GBK bytes before it take 6 pixels each, so this text continues at 27 + 36 = 63.
  r.Draw(front, kF5, "/Ministry of Public Security", 63, 156);
  return r.Finish(format, files);
}

}  // namespace mireq::imaging
