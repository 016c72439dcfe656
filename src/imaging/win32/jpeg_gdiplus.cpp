// JPEG through GDI+ (flat API), started once for the process and never shut down: shutting it
// down from a DLL's unload is not allowed.
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <cstring>

#include "imaging/backend.h"

namespace mireq::imaging {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr CLSID kJpegEncoder = {
    0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr GUID kQualityParameter = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
constexpr GUID kJpegFormat = {
    0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// The static initialiser runs GdiplusStartup at the first call and keeps the outcome, so a failed
// start is not retried and both codec functions then fail at once.
bool Started() {
  static const bool started = [] {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    return GdiplusStartup(&token, &input, nullptr) == Ok;
  }();
  return started;
}

// Takes over the caller's reference and releases it on every return path; copying is disabled
// because two owners would release it twice.
class Stream {
 public:
  explicit Stream(IStream* stream) : stream_(stream) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    if (stream_ != nullptr) stream_->Release();
  }
  IStream* get() const { return stream_; }

 private:
  IStream* stream_;
};

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() {
    if (bitmap_ != nullptr) GdipDisposeImage(bitmap_);
  }
  // Hands GDI+ the slot to fill in. It must be used once per object, as a second handle would
  // overwrite the first without disposing of it.
  GpBitmap** out() { return &bitmap_; }
  GpBitmap* get() const { return bitmap_; }

 private:
  GpBitmap* bitmap_ = nullptr;
};

}  // namespace

bool EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out) {
  // Cleared first and filled only at the end, so each failure return leaves out empty.
  out.clear();
  if (image.empty() || !Started()) return false;
  // GDI+ wants rows on 4-byte boundaries; 8-bit images go through their palette.
  Image colour = image.bits() == 24 ? Image{} : Image::Create(image.width(), image.height(), 24);
  // An empty colour image means the source already has 24 bits and is used directly.
  if (!colour.empty()) {
    CopyPixels(colour, 0, 0, image.width(), image.height(), image, RasterOp::kCopy);
  }
  const Image& source = colour.empty() ? image : colour;
  // Rounds up to a multiple of four: a stride of 15 bytes becomes 16, while 16 stays 16.
  const std::size_t stride = (source.stride() + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(source.height()));
  for (int y = 0; y < source.height(); ++y) {
    std::memcpy(rows.data() + y * stride, source.row(y), source.stride());
  }
  // GDI+ does not copy the pixels of a bitmap made from a caller's buffer. Since rows is declared
  // before bitmap, it is destroyed after it and stays valid through the save.
  Bitmap bitmap;
  if (GdipCreateBitmapFromScan0(source.width(), source.height(), static_cast<INT>(stride),
                                PixelFormat24bppRGB, rows.data(), bitmap.out()) != Ok) {
    return false;
  }
  IStream* raw = nullptr;
  // TRUE ties the memory block to the stream, which frees it on its last release; the bytes are
  // therefore copied to out before stream goes out of scope.
  if (CreateStreamOnHGlobal(nullptr, TRUE, &raw) != S_OK) return false;
  Stream stream(raw);
  ULONG quality = kJpegQuality;
  EncoderParameters parameters{};
  parameters.Count = 1;
  parameters.Parameter[0].Guid = kQualityParameter;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Type = EncoderParameterValueTypeLong;
  // Only the address is stored, so quality has to live until the save returns.
  parameters.Parameter[0].Value = &quality;
  if (GdipSaveImageToStream(bitmap.get(), stream.get(), &kJpegEncoder, &parameters) != Ok) {
    return false;
  }
  // The position after the save gives the length of the JPEG. The size of the memory block would
  // not do, because it can be larger than the data written.
  ULARGE_INTEGER end{};
  if (stream.get()->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end) != S_OK) return false;
  HGLOBAL memory = nullptr;
  if (GetHGlobalFromStream(stream.get(), &memory) != S_OK) return false;
  const void* data = GlobalLock(memory);
  if (data == nullptr) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.assign(bytes, bytes + end.QuadPart);
  GlobalUnlock(memory);
  return !out.empty();
}

Image DecodeJpeg(std::span<const std::uint8_t> file) {
  // The size bound keeps the narrowing to UINT below from cutting the length short.
  if (file.empty() || file.size() > 0x7FFFFFFF || !Started()) return {};
  Stream stream(SHCreateMemStream(file.data(), static_cast<UINT>(file.size())));
  if (stream.get() == nullptr) return {};
  // Declared after stream so that it is disposed of first: GDI+ may still read from the stream
  // while the bitmap exists.
  Bitmap bitmap;
  if (GdipCreateBitmapFromStream(stream.get(), bitmap.out()) != Ok) return {};
  GUID format{};
  // GDI+ also opens PNG, GIF and other formats; this check keeps the function to JPEG.
  if (GdipGetImageRawFormat(bitmap.get(), &format) != Ok || format != kJpegFormat) return {};
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(bitmap.get(), &width);
  GdipGetImageHeight(bitmap.get(), &height);
  // If a size query fails, its value stays 0 and is refused here. The upper bound is tested before
  // the casts to int.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return {};
  Image image = Image::Create(static_cast<int>(width), static_cast<int>(height), 24);
  if (image.empty()) return {};
  GpRect area(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  BitmapData locked{};
  // Asking for 24-bit pixels makes GDI+ convert other layouts, such as greyscale, so the rows
  // match the image created above.
  if (GdipBitmapLockBits(bitmap.get(), &area, ImageLockModeRead, PixelFormat24bppRGB, &locked) !=
      Ok) {
    return {};
  }
  const auto* rows = static_cast<const std::uint8_t*>(locked.Scan0);
  for (int y = 0; y < image.height(); ++y) {
    // The stride is signed and may be negative for bottom-up data, hence the ptrdiff_t offset.
    // Only image.stride() bytes are taken, which leaves out the padding of the locked row.
    std::memcpy(image.row(y), rows + static_cast<std::ptrdiff_t>(y) * locked.Stride,
                image.stride());
  }
  GdipBitmapUnlockBits(bitmap.get(), &locked);
  return image;
}

}  // namespace mireq::imaging
