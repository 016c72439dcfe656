// The head photo chain of the ID card reads: where the image files go, the photo decoder
// library, the head photo file, the card face pictures and their Base64 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"

namespace mireq::idcard {

// The two variants: one JPEG head photo at the caller's file name (IDCardReadInfo), or head,
// front and back images in a folder, BMP or JPEG by photo type (IDCardReadInfo_TK,
// GetIDCardInfo).
enum class PhotoChain { kSinglePhoto, kImageSet };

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

// The outside photo decoder library and its entry GetBmp(file, mode), which decodes the encoded
// photo in file into the bitmap "tmp.bmp" and returns 1 on success.
class PhotoDecoder {
 public:
  using GetBmpFunction = int(MIREQ_CALL*)(const char* file, int mode);

  // folder: where to look first (ending with the separator, or empty); file_name: the
  // library's file name, also tried alone.
  PhotoDecoder(std::string folder, std::string file_name);

  // A decoder whose entry is given directly, never loaded (tests).
  static PhotoDecoder WithEntry(GetBmpFunction get_bmp);

  // The decoder beside the module ("libWltRS.so" in the module's own folder), then by bare
  // name. Loaded at the first read that needs it, kept for the life of the process.
  static PhotoDecoder& ForProcess();

  // Loads the library unless it is held, and looks up GetBmp. Single-photo chain: one attempt,
  // -106 / -107; image-set chain: a second attempt by the bare file name, -8 / -9.
  Result Prepare(PhotoChain chain);

  // Calls GetBmp; Prepare must have succeeded.
  int GetBmp(const char* file, int mode) const { return get_bmp_(file, mode); }

 private:
  std::string folder_;
  std::string file_name_;
  platform::LibraryHandle library_ = nullptr;
  GetBmpFunction get_bmp_ = nullptr;
};

// Paths and Base64 texts of the last read, kept process-wide.
class HeadPhotoState {
 public:
  HeadPhotoState();

  static HeadPhotoState& ForProcess();

  const std::string& head_path() const { return head_path_; }
  const std::string& front_path() const { return front_path_; }
  const std::string& back_path() const { return back_path_; }

  // Base64 texts of the last head, front and back files (empty when a file did not fit).
  std::string_view head_base64() const { return {head_.data(), head_length_}; }
  std::string_view front_base64() const { return {front_.data(), front_length_}; }
  std::string_view back_base64() const { return {back_.data(), back_length_}; }

 private:
  friend Result ResolveOutputFolder(PhotoChain, std::string_view, std::int32_t, HeadPhotoState&);
  friend struct HeadPhotoChain;

  std::string head_path_, front_path_, back_path_;
  std::vector<char> head_, front_, back_;
  std::size_t head_length_ = 0, front_length_ = 0, back_length_ = 0;
};

// Single-photo chain: path is the head photo's file name; its folder is created when missing
// (a name without any "/" is itself taken as the folder and must exist). Image-set chain: path
// is the output folder, created when missing ("" is the current folder); the head, front and
// back paths are set from it and the photo type. 0, or -101 when the folder is missing and
// cannot be created, path is empty (single-photo), or a path would exceed 1023 characters.
Result ResolveOutputFolder(PhotoChain chain, std::string_view path, std::int32_t photo_type,
                           HeadPhotoState& state = HeadPhotoState::ForProcess());

struct HeadPhotoRequest {
  PhotoChain chain = PhotoChain::kSinglePhoto;
  std::span<const std::uint8_t> encoded_photo;  // the 1024 bytes of the card
  std::span<const std::uint8_t> raw_card_text;  // the 256 bytes (image-set chain: for faces)
  char card_type = 0;                           // 'I': foreign permanent-resident card
  std::int32_t photo_type = 0;                  // image-set chain: 1 BMP, else JPEG
  std::string photo_path;                       // single-photo chain: the head photo file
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
// files this run read back whole, never an earlier card's beside this one's. files reads the
// written images back. ResolveOutputFolder must have run first for the image-set chain.
Result MakeHeadPhoto(const HeadPhotoRequest& request,
                     HeadPhotoState& state = HeadPhotoState::ForProcess(),
                     PhotoDecoder& decoder = PhotoDecoder::ForProcess(),
                     platform::FileReader& files = platform::SystemFileReader());

// The image set of one card, as an ID card read with photos writes it: the head, front and
// back images in folder (BMP for photo type 1, else JPEG) and their Base64 texts in state.
// The card's kind comes from its card-type character. For the demo and tools, which have a
// card's raw text and encoded photo at hand. Codes as ResolveOutputFolder and MakeHeadPhoto.
Result MakeCardImageSet(std::span<const std::uint8_t> raw_card_text,
                        std::span<const std::uint8_t> encoded_photo, std::int32_t photo_type,
                        std::string_view folder,
                        HeadPhotoState& state = HeadPhotoState::ForProcess(),
                        PhotoDecoder& decoder = PhotoDecoder::ForProcess());

}  // namespace mireq::idcard
