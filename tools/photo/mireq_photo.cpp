// Makes an encoded card photo (the 1024-byte format the stand-in photo decoder reads) from any
// BMP or JPEG picture, or draws a neutral sample portrait. For the simulator's cards and tests.
//
//   mireq-photo PICTURE OUTPUT      picture cropped to the photo's shape, in 16 grey levels
//   mireq-photo --sample OUTPUT     a neutral head-and-shoulders silhouette
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/files.h"
#include "wltrs/photo_format.h"

namespace {

using mireq::imaging::Image;
using mireq::standin::GreyPhoto;
using mireq::standin::kPhotoHeight;
using mireq::standin::kPhotoWidth;

// Takes red in bits 16-23, green in 8-15 and blue in 0-7. The weights add up to 1, so the result
// stays within 0 to 255.
double Luma(std::uint32_t rgb) {
  return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
}

// The largest centred part of the picture with the photo's proportions, averaged down.
GreyPhoto FromPicture(const Image& picture) {
  // The cast keeps this from being an integer division, which would drop the fraction.
  const double aspect = static_cast<double>(kPhotoWidth) / kPhotoHeight;
  double crop_w = picture.width();
  double crop_h = crop_w / aspect;
  // The crop starts at full width. If that needs more rows than the picture has, full height is
  // used and the width shrinks instead, so the crop never exceeds the picture.
  if (crop_h > picture.height()) {
    crop_h = picture.height();
    crop_w = crop_h * aspect;
  }
  const double x0 = (picture.width() - crop_w) / 2;
  const double y0 = (picture.height() - crop_h) / 2;
  GreyPhoto grey{};
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      // Each output pixel averages a box of source pixels. A box ends where the next begins, so
      // shrinking leaves no gaps. When enlarging, both edges can truncate to the same value, and
      // the max keeps the box one pixel wide.
      const int left = static_cast<int>(x0 + x * crop_w / kPhotoWidth);
      const int right = std::max(left + 1, static_cast<int>(x0 + (x + 1) * crop_w / kPhotoWidth));
      const int top = static_cast<int>(y0 + y * crop_h / kPhotoHeight);
      const int bottom = std::max(top + 1, static_cast<int>(y0 + (y + 1) * crop_h / kPhotoHeight));
      double sum = 0;
      int count = 0;
      for (int py = top; py < std::min(bottom, picture.height()); ++py) {
        for (int px = left; px < std::min(right, picture.width()); ++px) {
          sum += Luma(picture.ColourAt(px, py));
          ++count;
        }
      }
      // 17 is 255 / 15, mapping luma to levels 0 to 15: an average of 128 gives 7.53, stored as 8.
      // A box without pixels becomes white.
      const double level = count > 0 ? sum / count / 17.0 : 15;
      grey[static_cast<std::size_t>(y * kPhotoWidth + x)] =
          static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 15L));
    }
  }
  return grey;
}

// A light background, head and shoulders in mid and dark greys: no one's likeness.
GreyPhoto Sample() {
  GreyPhoto grey{};
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      // Midway between the first and last columns, so the figure is symmetrical.
      const double cx = kPhotoWidth / 2.0 - 0.5;
      int level = 15;
      // Ellipse tests: a value below 1 is inside. The head reaches 11 rows either side of row 16,
      // covering rows 6 to 26.
      const double head = std::pow((x - cx) / 8.5, 2) + std::pow((y - 16.0) / 11.0, 2);
      const double hair = std::pow((x - cx) / 9.5, 2) + std::pow((y - 12.0) / 9.5, 2);
      const double shoulders = std::pow((x - cx) / 17.0, 2) + std::pow((y - 47.0) / 14.0, 2);
      // Later shapes overwrite earlier ones, so the order of these tests matters.
      if (y >= 22 && y < 36 && std::abs(x - cx) < 4.5) level = 10;  // neck
      if (shoulders < 1.0) level = 3;
      if (hair < 1.0 && y < 17) level = 2;
      // Above row 10 the hair stays on top of the head; from there down the face covers it,
      // leaving hair only at the sides.
      if (head < 1.0 && !(hair < 1.0 && y < 10)) level = 11;
      grey[static_cast<std::size_t>(y * kPhotoWidth + x)] = static_cast<std::uint8_t>(level);
    }
  }
  return grey;
}

}  // namespace

constexpr char kUsage[] =
    "usage: mireq-photo PICTURE OUTPUT   encode a BMP or JPEG picture as a card photo\n"
    "       mireq-photo --sample OUTPUT  a neutral head-and-shoulders silhouette\n"
    "       mireq-photo --help | --version\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("mireq-photo " MIREQ_TOOL_VERSION);
    return 0;
  }
  // A picture whose name starts with a dash needs a path prefix such as ./ to be accepted.
  const bool option = argc == 3 && argv[1][0] == '-' && std::strcmp(argv[1], "--sample") != 0;
  if (argc != 3 || option) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  GreyPhoto grey{};
  if (std::strcmp(argv[1], "--sample") == 0) {
    grey = Sample();
  } else {
    const Image picture = mireq::imaging::LoadImageFile(argv[1]);
    // Without this check, a picture with no pixels would be encoded as an all-white photo.
    if (picture.empty()) {
      std::fprintf(stderr, "mireq-photo: %s is not a BMP or JPEG picture\n", argv[1]);
      return 1;
    }
    grey = FromPicture(picture);
  }
  const auto encoded = mireq::standin::EncodePhoto(grey);
  // Comparing the count with the full size makes a partial write fail too.
  if (mireq::platform::WriteWholeFile(argv[2], encoded) != static_cast<long>(encoded.size())) {
    std::fprintf(stderr, "mireq-photo: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
