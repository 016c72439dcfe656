// A hostile encoded photo through the photo decoder stand-in: its format reader, GetBmp on the
// file, and the module's head photo chain around it (work files, bitmap read back, JPEG head
// photo). The runs work in a folder of their own under the temporary folder.
// Input: selector (bit 0: give the pixels a right check sum, bit 1: a right header, bit 2:
// the whole head photo chain rather than GetBmp alone), then the photo bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "idcard/head_photo.h"
#include "wltrs/photo_format.h"

extern "C" int GetBmp(const char* file, int mode);

namespace {

namespace standin = mireq::standin;

// A bitmap of the decoder: 54 bytes of header and 126 rows of 102 grey pixels.
constexpr std::uintmax_t kBitmapSize = 54 + 308 * 126;

std::filesystem::path WorkFolder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("mireq-photo-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  // Registered after the folder's name exists, so it runs while the name still does.
  static const bool cleanup = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(WorkFolder(), ignored);
                              }) == 0;
  (void)cleanup;
  return folder;
}

// The work files go to the current folder: the run moves into the work folder and back, so
// that relative paths of the fuzzer's inputs stay good.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = WorkFolder();
  const InFolder in_folder(folder);
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const auto rest = in.Rest();
  std::vector<std::uint8_t> photo(rest.begin(), rest.end());
  if ((selector & 2) != 0 && photo.size() >= standin::kHeaderSize) {
    const std::uint8_t header[] = {
        'M', 'Q', 'P', 'H', 1, standin::kPhotoWidth, standin::kPhotoHeight};
    std::copy(std::begin(header), std::end(header), photo.begin());
  }
  if ((selector & 1) != 0 && photo.size() >= standin::kHeaderSize + standin::kPixelBytes) {
    const std::uint16_t crc =
        standin::PhotoCrc({photo.data() + standin::kHeaderSize, standin::kPixelBytes});
    photo[8] = static_cast<std::uint8_t>(crc);
    photo[9] = static_cast<std::uint8_t>(crc >> 8);
  }

  standin::GreyPhoto grey{};
  const bool decodes = standin::DecodePhoto(photo, grey);
  for (const std::uint8_t level : grey) MIREQ_FUZZ_CHECK(level < 16);

  std::filesystem::remove("tmp.bmp");
  if ((selector & 4) == 0) {
    {
      std::ofstream("tmp.wlt", std::ios::binary)
          .write(reinterpret_cast<const char*>(photo.data()),
                 static_cast<std::streamsize>(photo.size()));
    }
    const int decoded = GetBmp("tmp.wlt", 0);
    MIREQ_FUZZ_CHECK(decoded == (decodes ? 1 : 0));
    if (decoded == 1) MIREQ_FUZZ_CHECK(std::filesystem::file_size("tmp.bmp") == kBitmapSize);
    if (decoded == 0) MIREQ_FUZZ_CHECK(!std::filesystem::exists("tmp.bmp"));
    return 0;
  }

  mireq::idcard::PhotoDecoder decoder = mireq::idcard::PhotoDecoder::WithEntry(&GetBmp);
  mireq::idcard::HeadPhotoState state;
  mireq::idcard::HeadPhotoRequest request;
  request.chain = mireq::idcard::PhotoChain::kSinglePhoto;
  request.encoded_photo = photo;
  request.files.head = (folder / "head.jpg").string();
  const mireq::Result result = mireq::idcard::MakeHeadPhoto(request, state, decoder);
  MIREQ_FUZZ_CHECK(result <= 0);
  if (result == 0) MIREQ_FUZZ_CHECK(!state.head_base64().empty());
  return 0;
}
