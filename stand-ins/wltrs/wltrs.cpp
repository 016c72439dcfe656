// Stand-in for the outside photo decoder library: GetBmp turns a photo of our own format
// (photo_format.h) into the 102 x 126 24-bit head photo bitmap. Users of real readers put the
// reader maker's decoder in its place.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wltrs/photo_format.h"

#if defined(_WIN32)
#define WLTRS_API extern "C" __declspec(dllexport)
#define WLTRS_CALL __stdcall
#else
#define WLTRS_API extern "C" __attribute__((visibility("default")))
#define WLTRS_CALL
#endif

namespace {

using mireq::standin::GreyPhoto;
using mireq::standin::kPhotoHeight;
using mireq::standin::kPhotoWidth;

constexpr int kScale = 3;
constexpr int kWidth = kPhotoWidth * kScale;    // 102
constexpr int kHeight = kPhotoHeight * kScale;  // 126
constexpr std::size_t kMaxInputSize = 4096;     // the photo needs 724 bytes

// The bitmap goes beside the input file, under the same name with the extension ".bmp".
std::string BitmapPath(const std::string& input) {
  const std::size_t slash = input.find_last_of("/\\");
  const std::size_t dot = input.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? input.substr(0, dot) : input) + ".bmp";
}

bool ReadInput(const char* file, std::vector<unsigned char>& bytes) {
  std::FILE* in = std::fopen(file, "rb");
  if (in == nullptr) return false;
  bytes.resize(kMaxInputSize);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return true;
}

// Bilinear weights of output position o between source pixels: the source pixel left of (or
// above) the output pixel's centre, and the weight of the next one.
struct Tap {
  int first;
  double next_weight;
};

Tap TapFor(int o, int source_size) {
  const double position = (o + 0.5) / kScale - 0.5;
  int first = position < 0 ? -1 : static_cast<int>(position);
  double weight = position - first;
  if (first < 0) {
    first = 0;
    weight = 0;
  }
  if (first >= source_size - 1) {
    first = source_size - 1;
    weight = 0;
  }
  return {first, weight};
}

// The photo scaled by three, bilinearly: first along the rows, then down the columns.
std::vector<unsigned char> Scale(const GreyPhoto& grey) {
  std::vector<double> rows(static_cast<std::size_t>(kPhotoHeight) * kWidth);
  for (int x = 0; x < kWidth; ++x) {
    const Tap tap = TapFor(x, kPhotoWidth);
    const int next = tap.next_weight > 0 ? tap.first + 1 : tap.first;
    for (int y = 0; y < kPhotoHeight; ++y) {
      const double a = grey[static_cast<std::size_t>(y * kPhotoWidth + tap.first)] * 17.0;
      const double b = grey[static_cast<std::size_t>(y * kPhotoWidth + next)] * 17.0;
      rows[static_cast<std::size_t>(y) * kWidth + x] = a + (b - a) * tap.next_weight;
    }
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const Tap tap = TapFor(y, kPhotoHeight);
    const int next = tap.next_weight > 0 ? tap.first + 1 : tap.first;
    for (int x = 0; x < kWidth; ++x) {
      const double a = rows[static_cast<std::size_t>(tap.first) * kWidth + x];
      const double b = rows[static_cast<std::size_t>(next) * kWidth + x];
      out[static_cast<std::size_t>(y) * kWidth + x] =
          static_cast<unsigned char>(a + (b - a) * tap.next_weight + 0.5);
    }
  }
  return out;
}

void Put32(unsigned char* p, unsigned v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteBitmap(const std::string& path, const GreyPhoto& grey) {
  constexpr int kRowSize = (kWidth * 3 + 3) / 4 * 4;
  std::vector<unsigned char> file(54 + static_cast<std::size_t>(kRowSize) * kHeight, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file[2], static_cast<unsigned>(file.size()));
  Put32(&file[10], 54);
  Put32(&file[14], 40);
  Put32(&file[18], kWidth);
  Put32(&file[22], kHeight);
  file[26] = 1;
  file[28] = 24;
  Put32(&file[34], static_cast<unsigned>(kRowSize * kHeight));
  const std::vector<unsigned char> scaled = Scale(grey);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* row = &file[54 + static_cast<std::size_t>(kRowSize) * (kHeight - 1 - y)];
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char v = scaled[static_cast<std::size_t>(y) * kWidth + x];
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  std::remove(path.c_str());  // a new file: a truncated one is flushed to disk on close
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

// Decodes the photo in file into a bitmap beside it ("tmp.wlt" gives "tmp.bmp"). Returns 1 on
// success; 0, writing nothing, when the file is missing or not a photo of our format. The
// second argument is accepted and not used.
WLTRS_API int WLTRS_CALL GetBmp(const char* file, int /*mode*/) {
  if (file == nullptr) return 0;
  std::vector<unsigned char> bytes;
  if (!ReadInput(file, bytes)) return 0;
  GreyPhoto grey{};
  if (!mireq::standin::DecodePhoto(bytes, grey)) return 0;
  return WriteBitmap(BitmapPath(file), grey) ? 1 : 0;
}
