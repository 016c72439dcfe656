// Draws the four blank card-face templates (our own drawings, no picture of a real card) and
// writes them as 24-bit BMP files into resources/templates/, from where the build embeds them.
// Run: build/release/tools/gen_templates resources/templates
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/backend.h"
#include "imaging/image.h"
#include "imaging/image_file.h"

namespace {

using mireq::imaging::FontSpec;
using mireq::imaging::Image;

struct Rgb {
  double r, g, b;
};

// t = 0 gives a and t = 1 gives b; from 100 to 200 with t = 0.25 the channel becomes 125. Channels
// stay fractional so that repeated mixing does not pile up rounding errors.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void Put(Image& image, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  std::uint8_t* p = image.row(y) + 3 * x;
  p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(c.b, 0.0, 255.0)));
  p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(c.g, 0.0, 255.0)));
  p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(c.r, 0.0, 255.0)));
}

// Reads without a bounds check, so the caller has to make sure that (x, y) lies in the image, as
// Blend does.
Rgb Get(const Image& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + 3 * x;
  return {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
}

// Blends colour c over the pixel with opacity a (0..1).
void Blend(Image& image, int x, int y, Rgb c, double a) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height() || a <= 0) return;
  Put(image, x, y, Mix(Get(image, x, y), c, std::min(a, 1.0)));
}

// Distance of (x, y) outside a rounded rectangle inset by margin; <= 0 inside.
double OutsideCard(const Image& image, double x, double y, double radius) {
  const double w = image.width() - 1;
  const double h = image.height() - 1;
  // (cx, cy) is the nearest point of an inner rectangle that lies one radius inside the card. With
  // radius 14, the corner (0, 0) is about 19.8 from (14, 14), which gives 5.8, outside; a point in
  // the middle of the top edge is exactly 14 away, which gives 0.
  const double cx = std::clamp(x, radius, w - radius);
  const double cy = std::clamp(y, radius, h - radius);
  return std::hypot(x - cx, y - cy) - radius;
}

// The card: a soft two-colour gradient with a faint wave pattern of our own, rounded
// corners on white, and a thin edge.
Image Card(int width, int height, Rgb top_left, Rgb bottom_right, Rgb wave) {
  // 24 bits make three bytes a pixel, the step that Put and Get count with.
  Image image = Image::Create(width, height, 24);
  const double radius = 14;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The mean of the two relative positions: 0 in the top left corner and almost 1 in the
      // bottom right.
      const double t = (x / static_cast<double>(width) + y / static_cast<double>(height)) / 2;
      Rgb c = Mix(top_left, bottom_right, t);
      // The sine of the row shifts the vertical lines by up to 9 pixels, which makes them wavy.
      // The high power leaves only thin crests: 0.9 to the 24th is about 0.08. Crests lie 5 times
      // pi, about 16 pixels, apart.
      const double phase = (x + 9 * std::sin(y / 11.0)) / 5.0;
      const double line = std::pow(std::abs(std::sin(phase)), 24.0);
      // Rings around a point above the top edge, at 70% of the width, of which only arcs cross the
      // card.
      const double arc =
          std::pow(std::abs(std::sin(std::hypot(x - width * 0.7, y + 40) / 4.0)), 30.0);
      // Even where a line and an arc cross, the wave colour gets at most 0.21 of the mix.
      c = Mix(c, wave, 0.13 * line + 0.08 * arc);
      const double out = OutsideCard(image, x, y, radius);
      // The edge is tested after the pattern is mixed in, so that white and grey lie over it.
      // Along a straight side the outermost pixel has out = 0 and turns greyish, while the next
      // one has -1 and keeps its colour.
      if (out > 0.5) {
        c = {255, 255, 255};
      } else if (out > -1.0) {
        c = Mix(c, {150, 150, 150}, 0.6);
      }
      Put(image, x, y, c);
    }
  }
  return image;
}

std::string Gbk(const std::string& utf8) {
  iconv_t converter = iconv_open("CP936", "UTF-8");
  // Room enough for the result: ASCII stays one byte, and a Chinese character shrinks from three
  // bytes in UTF-8 to two.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  iconv(converter, &in, &in_left, &to, &to_left);
  iconv_close(converter);
  // Cuts the unused tail, since iconv reports only how much room is left.
  out.resize(out.size() - to_left);
  return out;
}

// Text in a colour: drawn black on a white sheet, then laid on the card by its coverage.
void Label(Image& image, const std::string& utf8, int x, int y, const FontSpec& font, Rgb colour) {
  Image sheet = Image::Create(image.width(), image.height(), 24);
  // The painter takes GBK bytes by pointer and length, so this string has to outlive the call.
  const std::string gbk = Gbk(utf8);
  mireq::imaging::PlatformTextPainter().DrawText(
      sheet, font, {reinterpret_cast<const std::uint8_t*>(gbk.data()), gbk.size()}, x, y);
  for (int py = 0; py < image.height(); ++py) {
    for (int px = 0; px < image.width(); ++px) {
      // White paper (255) gives 0 and full black gives 1; a smoothed edge pixel of 128 gives about
      // 0.5, so glyph edges stay soft in the label's colour.
      const double a = (255.0 - sheet.row(py)[3 * px]) / 255.0;
      Blend(image, px, py, colour, a);
    }
  }
}

// The neutral mark standing where a real card bears its emblem: concentric rings, a rosette
// of petals and a small round centre.
void Mark(Image& image, double cx, double cy, double r, Rgb colour) {
  // The two extra pixels on each side leave room for the outer ring's soft edge, which fades out
  // 1.3 pixels beyond r.
  for (int y = static_cast<int>(cy - r - 2); y <= cy + r + 2; ++y) {
    for (int x = static_cast<int>(cx - r - 2); x <= cx + r + 2; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const double angle = std::atan2(y - cy, x - cx);
      double a = 0;
      // Opacity falls in a straight line from 1 on the ring to 0 at 1.3 pixels from it. Taking the
      // maximum, here and below, lets shapes overlap without adding up.
      a = std::max(a, 1.0 - std::abs(d - r) / 1.3);         // outer ring
      a = std::max(a, 1.0 - std::abs(d - r * 0.86) / 0.8);  // inner ring
      // The absolute cosine of four times the angle peaks eight times in a turn, so there are
      // eight petals. For r = 36 their outline swings between about 16 and 26 pixels from the
      // centre.
      const double petal = r * (0.45 + 0.28 * std::abs(std::cos(4 * angle)));
      if (d < r * 0.78) a = std::max(a, 1.0 - std::abs(d - petal) / 1.0);
      if (d < r * 0.78 && d > r * 0.2) {
        // The sine is zero at sixteen angles, one for each spoke. Multiplying by d turns the angle
        // into a length, so spokes do not widen outwards.
        const double spoke = std::abs(std::sin(8 * angle)) * d;
        a = std::max(a, 0.5 * (1.0 - spoke / 0.9));
      }
      // Set last, so that the solid centre replaces whatever the shapes above gave.
      if (d < r * 0.16) a = 1.0;
      Blend(image, x, y, colour, std::clamp(a, 0.0, 1.0));
    }
  }
}

FontSpec Hei(int height, int width, int weight = 400) {
  return {"黑体", height, width, weight, false};
}

// Differs from Hei only in the last FontSpec member, which is true here.
FontSpec Latin(int height, int width, int weight = 400) {
  return {"黑体", height, width, weight, true};
}

const Rgb kLabelBlue{40, 110, 175};
const Rgb kLabelGreen{40, 115, 95};
const Rgb kMarkRed{185, 50, 45};

// Draws the fixed captions only. Those on one row share a y, and the gaps in x, such as 98, 130
// and 161 on the birth row, leave space for the values.
Image ResidentFront() {
  Image card = Card(340, 216, {232, 240, 246}, {247, 243, 230}, {120, 170, 210});
  const FontSpec label = Hei(13, 6);
  Label(card, "姓  名", 16, 32, label, kLabelBlue);
  Label(card, "性  别", 16, 59, label, kLabelBlue);
  Label(card, "民  族", 96, 59, label, kLabelBlue);
  Label(card, "出  生", 16, 85, label, kLabelBlue);
  Label(card, "年", 98, 85, label, kLabelBlue);
  Label(card, "月", 130, 85, label, kLabelBlue);
  Label(card, "日", 161, 85, label, kLabelBlue);
  Label(card, "住  址", 16, 114, label, kLabelBlue);
  Label(card, "公民身份号码", 16, 183, label, kLabelBlue);
  return card;
}

// The mark reaches to about x = 96 with its margin, so the two titles starting at 116 stay clear
// of it.
Image ResidentBack() {
  Image card = Card(340, 217, {246, 242, 228}, {232, 240, 246}, {210, 170, 110});
  Mark(card, 58, 58, 36, kMarkRed);
  Label(card, "中华人民共和国", 116, 30, Hei(22, 10, 700), kMarkRed);
  Label(card, "居民身份证", 116, 68, Hei(34, 16, 700), kMarkRed);
  const FontSpec label = Hei(13, 6);
  Label(card, "签发机关", 70, 157, label, kLabelBlue);
  Label(card, "有效期限", 70, 184, label, kLabelBlue);
  return card;
}

Image ForeignFront() {
  Image card = Card(340, 214, {238, 244, 236}, {248, 242, 226}, {140, 185, 150});
  const FontSpec label = Latin(10, 4);
  Label(card, "性别/Sex", 27, 64, label, kLabelGreen);
  Label(card, "出生日期/Date of Birth", 102, 64, label, kLabelGreen);
  Label(card, "国籍/Nationality", 27, 92, label, kLabelGreen);
  Label(card, "有效期限/Period of Validity", 27, 117, label, kLabelGreen);
  Label(card, "签发机关/Issuing Authority", 27, 145, label, kLabelGreen);
  Label(card, "证件号码/Card No.", 27, 169, label, kLabelGreen);
  return card;
}

// Uses the front's two gradient colours in reverse order.
Image ForeignBack() {
  Image card = Card(340, 214, {248, 242, 226}, {238, 244, 236}, {200, 175, 120});
  Mark(card, 170, 62, 38, kMarkRed);
  Label(card, "中华人民共和国外国人永久居留身份证", 38, 120, Hei(16, 7, 700), kMarkRed);
  Label(card, "FOREIGN PERMANENT RESIDENT ID CARD", 52, 146, Latin(13, 6, 700), kMarkRed);
  Label(card, "PEOPLE'S REPUBLIC OF CHINA", 84, 166, Latin(12, 5), kMarkRed);
  return card;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // Has to come before the array below, whose initialiser already draws all the text.
  if (mireq::imaging::AddModuleFonts() != 0) {
    std::fprintf(stderr, "gen_templates: fonts unavailable\n");
    return 1;
  }
  const std::string folder = argv[1];
  // The id becomes part of the file name: 206 is written as template206.bmp. All four pictures are
  // drawn before the first is saved.
  const struct {
    int id;
    Image image;
  } templates[] = {
      {206, ResidentFront()}, {207, ResidentBack()}, {208, ForeignFront()}, {209, ForeignBack()}};
  for (const auto& t : templates) {
    const std::string path = folder + "/template" + std::to_string(t.id) + ".bmp";
    // The first failure ends the run with status 1; files written before it stay in the folder.
    if (mireq::imaging::SaveImage(t.image, path, mireq::imaging::ImageFileFormat::kBmp) != 0) {
      std::fprintf(stderr, "gen_templates: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %d x %d\n", path.c_str(), t.image.width(), t.image.height());
  }
  return 0;
}
