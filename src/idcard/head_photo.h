// The head photo chain of the ID card reads: where the image files go, the head photo file made
// through the photo decoder, the card face pictures and their Base64 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "platform/files.h"
#include "session/photo_decoder.h"

namespace mireq::idcard {

using session::PhotoChain;
using session::PhotoDecoder;

inline constexpr std::size_t kEncodedPhotoSize = 1024;
inline constexpr std::size_t kHeadBase64Capacity = 98000;
inline constexpr std::size_t kFaceBase64Capacity = 102400;
inline constexpr std::size_t kMaxImagePathLength = 1023;

// Work files, in the current folder: the encoded photo handed to the decoder, and the bitmap
// it writes.
inline constexpr char kWorkPhotoFile[] = "tmp.wlt";
inline constexpr char kWorkBitmapFile[] = "tmp.bmp";

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks, no terminating zero) of
// bytes into out. Returns the text length, 4 * ceil(count / 3), or 0 without writing anything
// when that exceeds out.size().
std::size_t Base64Encode(std::span<const std::uint8_t> bytes, std::span<char> out);

// The files one read's chain writes: the head photo, and for the image-set chain the front and
// back pictures. Made by ResolveOutputFolder from the read's path, handed to MakeHeadPhoto.
struct PhotoFiles {
  std::string head, front, back;
};

// The Base64 texts of the image files one read wrote. The read's caller owns them; nothing
// keeps them past the call.
class HeadPhotoState {
 public:
  HeadPhotoState();

  // Base64 texts of the head, front and back files (empty when a file did not fit).
  std::string_view head_base64() const { return {head_.data(), head_length_}; }
  std::string_view front_base64() const { return {front_.data(), front_length_}; }
  std::string_view back_base64() const { return {back_.data(), back_length_}; }

 private:
  friend struct HeadPhotoChain;

  std::vector<char> head_, front_, back_;
  std::size_t head_length_ = 0, front_length_ = 0, back_length_ = 0;
};

// Single-photo chain: path is the head photo's file name; its folder is created when missing
// (a name without any "/" is itself taken as the folder and must exist); files.head is path.
// Image-set chain: path is the output folder, created when missing ("" is the current folder);
// the head, front and back names are made from it and the photo type. 0, or -101 when the
// folder is missing and cannot be created, path is empty (single-photo), or a name would exceed
// 1023 characters; files is left as it was then.
Result ResolveOutputFolder(PhotoChain chain, std::string_view path, std::int32_t photo_type,
                           PhotoFiles& files);

struct HeadPhotoRequest {
  PhotoChain chain = PhotoChain::kSinglePhoto;
  std::span<const std::uint8_t> encoded_photo;  // the 1024 bytes of the card
  std::span<const std::uint8_t> raw_card_text;  // the 256 bytes (image-set chain: for faces)
  char card_type = 0;                           // 'I': foreign permanent-resident card
  std::int32_t photo_type = 0;                  // image-set chain: 1 BMP, else JPEG
  PhotoFiles files;                             // where the images go (ResolveOutputFolder)
};

// Decodes the photo through the photo decoder, writes the head photo (and, image-set chain,
// the card face pictures) and fills the Base64 texts. Codes (single-photo / image-set):
//   -106 / -8   the decoder library cannot be loaded
//   -107 / -9   it has no GetBmp
//   -102 / -3   "tmp.wlt" cannot be written whole
//   -103 / -3   GetBmp did not return 1
//   -104 / -10  "tmp.bmp" holds no bitmap
//   -3          the head file cannot be written or read back whole
//   -4 / -14    the front picture was not written, cannot be opened / read whole
//   -5 / -15    the back file cannot be opened / read whole
// The files written stay after a failure. The Base64 texts are emptied first, so they hold only
// files this run read back whole, never an earlier card's beside this one's. reader reads the
// written images back.
Result MakeHeadPhoto(const HeadPhotoRequest& request, HeadPhotoState& texts, PhotoDecoder& decoder,
                     platform::FileReader& reader = platform::SystemFileReader());

}  // namespace mireq::idcard
