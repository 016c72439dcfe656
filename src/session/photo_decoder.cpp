#include "session/photo_decoder.h"

#include <utility>

#include "core/last_error.h"

namespace mireq::session {
namespace {

// The image-set chain's codes of the general table.
constexpr Result kSetNoLibrary = -8;
constexpr Result kSetNoEntry = -9;

}  // namespace

PhotoDecoder::PhotoDecoder(std::string folder, std::string file_name)
    : folder_(std::move(folder)), file_name_(std::move(file_name)) {}

PhotoDecoder PhotoDecoder::WithEntry(GetBmpFunction get_bmp) {
  PhotoDecoder decoder("", "");
  decoder.get_bmp_ = get_bmp;
  return decoder;
}

PhotoDecoder PhotoDecoder::BesideModule() {
  return PhotoDecoder(platform::OwnModuleFolder(),
                      platform::LibraryFileName(kPhotoDecoderLibraryName));
}

Result PhotoDecoder::Prepare(PhotoChain chain) {
  const bool single = chain == PhotoChain::kSinglePhoto;
  if (get_bmp_ != nullptr) return MIREQ_OK;
  if (library_ == nullptr) {
    const std::string first = folder_.empty() ? file_name_ : folder_ + file_name_;
    library_ = platform::LoadLibraryFile(first);
    if (library_ == nullptr && !single && first != file_name_) {
      library_ = platform::LoadLibraryFile(file_name_);
    }
    if (library_ == nullptr) {
      SetLastErrorText(DescribeFailure(
          {"load", file_name_, platform::LibraryError(), "it is looked for beside the module"}));
      return single ? MIREQ_E_LOAD_LIBRARY_FAILED : kSetNoLibrary;
    }
  }
  get_bmp_ = reinterpret_cast<GetBmpFunction>(platform::FindLibraryEntry(library_, "GetBmp"));
  if (get_bmp_ == nullptr) {
    SetLastErrorText(DescribeFailure({"look up in", file_name_, platform::LibraryError(), ""}));
    return single ? MIREQ_E_LOAD_FUNCTION_FAILED : kSetNoEntry;
  }
  return MIREQ_OK;
}

}  // namespace mireq::session
