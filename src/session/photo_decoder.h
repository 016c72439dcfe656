// The outside photo decoder library: loaded at run time beside this module, at the first ID
// card read that needs it, and kept for the life of the process (the Reader context holds the
// module's one).
#pragma once

#include <string>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "platform/dynamic_library.h"

namespace mireq::session {

// The two variants of the head photo chain: one JPEG head photo at the caller's file name
// (IDCardReadInfo), or head, front and back images in a folder, BMP or JPEG by photo type
// (IDCardReadInfo_TK, GetIDCardInfo). The variant decides the decoder's codes and whether a
// failed load is tried again by bare name.
enum class PhotoChain { kSinglePhoto, kImageSet };

// Base name of the library file, for platform::LibraryFileName ("libWltRS.so", "WltRS.dll").
inline constexpr char kPhotoDecoderLibraryName[] = "WltRS";

// The library and its entry GetBmp(file, mode), which decodes the encoded photo in file into
// the bitmap "tmp.bmp" and returns 1 on success.
class PhotoDecoder {
 public:
  using GetBmpFunction = int(MIREQ_CALL*)(const char* file, int mode);

  // folder: where to look first (ending with the separator, or empty); file_name: the
  // library's file name, also tried alone.
  PhotoDecoder(std::string folder, std::string file_name);

  // A decoder whose entry is given directly, never loaded (tests).
  static PhotoDecoder WithEntry(GetBmpFunction get_bmp);

  // The decoder beside the module: the library in the module's own folder, then by bare name.
  static PhotoDecoder BesideModule();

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

}  // namespace mireq::session
