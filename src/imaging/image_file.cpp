/*
 * Routes image bytes to the BMP or JPEG codec and moves whole files between disk and memory.
 * Loading reads the file under the size limit and then picks a decoder by signature, so the
 * extension plays no part. Saving encodes fully in memory before touching the disk, so a failed
 * encode leaves an existing file alone.
 */
#include "imaging/image_file.h"

#include "imaging/backend.h"
#include "imaging/bmp_codec.h"
#include "platform/files.h"

namespace mireq::imaging {

Image DecodeImage(std::span<const std::uint8_t> file) {
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return DecodeBmp(file);
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
    return DecodeJpeg(file);
  }
  return {};
}

Image LoadImageFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxImageFileSize, bytes) != platform::ReadStatus::kOk) {
    return {};
  }
  return DecodeImage(bytes);
}

bool EncodeImage(const Image& image, ImageFileFormat format, std::vector<std::uint8_t>& out) {
  return format == ImageFileFormat::kBmp ? EncodeBmp(image, out) : EncodeJpeg(image, out);
}

Result SaveImage(const Image& image, const std::string& path, ImageFileFormat format) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeImage(image, format, bytes)) return MIREQ_E_EXECUTION_FAILED;
  const long written = platform::WriteWholeFile(path, bytes);
  // A short write counts as failure too.
  return written == static_cast<long>(bytes.size()) ? MIREQ_OK : MIREQ_E_EXECUTION_FAILED;
}

}  // namespace mireq::imaging
