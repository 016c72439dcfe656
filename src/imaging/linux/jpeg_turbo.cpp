// JPEG through the TurboJPEG API of libjpeg-turbo.
#include <turbojpeg.h>

#include <cstring>

#include "imaging/backend.h"

namespace mireq::imaging {
namespace {

// One handle each for the process: creating one costs more than encoding a head photo.
tjhandle Compressor() {
  static const tjhandle handle = tjInitCompress();
  return handle;
}

tjhandle Decompressor() {
  static const tjhandle handle = tjInitDecompress();
  return handle;
}

}  // namespace

bool EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out) {
  if (image.empty() || Compressor() == nullptr) return false;
  std::vector<std::uint8_t> expanded;
  const std::uint8_t* pixels = image.pixels().data();
  int pitch = static_cast<int>(image.stride());
  if (image.bits() == 8) {
    Image colour = Image::Create(image.width(), image.height(), 24);
    CopyPixels(colour, 0, 0, image.width(), image.height(), image, RasterOp::kCopy);
    expanded.assign(colour.pixels().begin(), colour.pixels().end());
    pixels = expanded.data();
    pitch = static_cast<int>(colour.stride());
  }
  const int subsampling = TJSAMP_420;
  // One output buffer for the process, grown to the worst case once: a fresh buffer of that
  // size per picture costs more than the encoding.
  static std::vector<unsigned char> buffer;
  const unsigned long worst = tjBufSize(image.width(), image.height(), subsampling);
  if (buffer.size() < worst) buffer.resize(worst);
  unsigned char* data = buffer.data();
  unsigned long size = buffer.size();
  if (tjCompress2(Compressor(), pixels, image.width(), pitch, image.height(), TJPF_BGR, &data,
                  &size, subsampling, kJpegQuality, TJFLAG_NOREALLOC) != 0) {
    out.clear();
    return false;
  }
  out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
  return true;
}

Image DecodeJpeg(std::span<const std::uint8_t> file) {
  if (file.empty() || Decompressor() == nullptr) return {};
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  auto* data = const_cast<unsigned char*>(file.data());
  if (tjDecompressHeader3(Decompressor(), data, file.size(), &width, &height, &subsampling,
                          &colourspace) != 0) {
    return {};
  }
  Image image = Image::Create(width, height, 24);
  if (image.empty()) return {};
  if (tjDecompress2(Decompressor(), data, file.size(), image.pixels().data(), width,
                    static_cast<int>(image.stride()), height, TJPF_BGR, 0) != 0) {
    return {};
  }
  return image;
}

}  // namespace mireq::imaging
