// The image-set chain of one ID card read, whole and by parts: decode the stand-in photo,
// render both faces, write the three JPEG files, read them back as Base64. Files go to a
// scratch folder under the system's temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "idcard/face_images.h"
#include "idcard/head_photo.h"
#include "imaging/card_faces.h"
#include "imaging/image_file.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "sim/card_text_builder.h"
#include "wltrs/photo_format.h"

namespace {

using namespace mireq;
using namespace mireq::idcard;
namespace fs = std::filesystem;

// Works in its own folder: the chain's work files live in the current folder.
class BenchFolder {
 public:
  // The old current folder is saved in the initializer, before the switch below, so the destructor
  // has somewhere to return to. The folder name is fixed, so the benchmarks use it one after
  // another, each creating it anew.
  BenchFolder() : previous_(fs::current_path()) {
    path_ = fs::temp_directory_path() / "mireq-imaging-bench";
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~BenchFolder() {
    // Leaving comes before deleting: some systems refuse to remove a process's current folder, and
    // later relative paths would otherwise start from a folder that is gone.
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

 private:
  fs::path previous_;
  fs::path path_;
};

std::array<std::uint8_t, standin::kEncodedPhotoSize> Photo() {
  standin::GreyPhoto grey{};
  for (std::size_t i = 0; i < grey.size(); ++i) {
    // A diagonal ramp over rows of 34, kept to the 16 grey levels 0 to 15. Index 50 is column 16
    // of row 1, so it gets (16 + 1) % 16 = 1.
    grey[i] = static_cast<std::uint8_t>((i % 34 + i / 34) % 16);
  }
  return standin::EncodePhoto(grey);
}

RawCardText ResidentCard() {
  RawCardText raw{};
  ResidentCardFields fields;
  fields.name = "欧阳娜娜";
  fields.gender_code = "2";
  fields.nation_code = "01";
  fields.birth_date = "19900105";
  fields.address = "北京市海淀区中关村大街27号中关村大厦1001室";
  fields.id_number = "11010819900105002X";
  fields.authority = "北京市公安局海淀分局";
  fields.valid_start = "20150101";
  fields.valid_end = "20350101";
  BuildResidentCardText(fields, raw);
  return raw;
}

PhotoDecoder StandInDecoder() {
  // The folder is fixed when the benchmark is compiled, so the decoder library must still be in
  // that build tree when it runs.
  return PhotoDecoder(MIREQ_BINARY_DIR "/src/host/", platform::LibraryFileName("WltRS"));
}

void BM_WholeImageSetChain(benchmark::State& state) {
  BenchFolder folder;
  const auto photo = Photo();
  const RawCardText raw = ResidentCard();
  HeadPhotoState photo_state;
  PhotoDecoder decoder = StandInDecoder();
  HeadPhotoRequest request;
  request.chain = PhotoChain::kImageSet;
  request.encoded_photo = photo;
  request.raw_card_text = raw;
  request.card_type = 'N';
  request.photo_type = 0;
  ResolveOutputFolder(PhotoChain::kImageSet, "out", 0, request.files);
  for (auto _ : state) {
    if (MakeHeadPhoto(request, photo_state, decoder) != MIREQ_OK)
      state.SkipWithError("chain failed");
  }
}
BENCHMARK(BM_WholeImageSetChain)->Unit(benchmark::kMicrosecond);

void BM_DecodeStandInPhoto(benchmark::State& state) {
  BenchFolder folder;
  const auto photo = Photo();
  PhotoDecoder decoder = StandInDecoder();
  decoder.Prepare(PhotoChain::kImageSet);
  for (auto _ : state) {
    // The work file is written anew before each decode, so the reported time includes this write
    // as well as the decoding.
    platform::WriteWholeFile(kWorkPhotoFile, photo);
    // Success from GetBmp is 1, unlike the calls here that return MIREQ_OK.
    if (decoder.GetBmp(kWorkPhotoFile, 1) != 1) state.SkipWithError("decoder failed");
  }
}
BENCHMARK(BM_DecodeStandInPhoto)->Unit(benchmark::kMicrosecond);

void BM_RenderResidentFaces(benchmark::State& state) {
  BenchFolder folder;
  const auto photo = Photo();
  PhotoDecoder decoder = StandInDecoder();
  decoder.Prepare(PhotoChain::kImageSet);
  platform::WriteWholeFile(kWorkPhotoFile, photo);
  // One decode before the loop leaves the bitmap that the rendering takes as its head picture, so
  // decoding stays out of the measured time.
  decoder.GetBmp(kWorkPhotoFile, 1);
  const RawCardText raw = ResidentCard();
  for (auto _ : state) {
    // The output names are the same in each iteration, so the files are overwritten and the folder
    // does not grow with the iteration count.
    if (RenderCardFaces('N', raw, imaging::ImageFileFormat::kJpeg,
                        {"front.jpg", "back.jpg", kWorkBitmapFile}) != MIREQ_OK) {
      state.SkipWithError("rendering failed");
    }
  }
}
BENCHMARK(BM_RenderResidentFaces)->Unit(benchmark::kMicrosecond);

void BM_HeadJpegFile(benchmark::State& state) {
  BenchFolder folder;
  const auto photo = Photo();
  PhotoDecoder decoder = StandInDecoder();
  decoder.Prepare(PhotoChain::kImageSet);
  platform::WriteWholeFile(kWorkPhotoFile, photo);
  decoder.GetBmp(kWorkPhotoFile, 1);
  for (auto _ : state) {
    // Loading and duplicating the bitmap are timed together with the JPEG save; only the decode
    // that made the bitmap is left out.
    const imaging::Image head = imaging::Duplicate(imaging::LoadImageFile(kWorkBitmapFile));
    imaging::SaveImage(head, "head.jpg", imaging::ImageFileFormat::kJpeg);
  }
}
BENCHMARK(BM_HeadJpegFile)->Unit(benchmark::kMicrosecond);

void BM_Base64OfAFace(benchmark::State& state) {
  std::vector<std::uint8_t> jpeg(20000);
  // The cast keeps the low byte, so index 9 gives 279 - 256 = 23. As 31 is odd, each run of 256
  // bytes holds every byte value once.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<char> text(kFaceBase64Capacity);
  for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(jpeg, text));
  // Throughput counts the 20000 input bytes of each pass, not the Base64 characters, which are
  // about a third more.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
}
BENCHMARK(BM_Base64OfAFace)->Unit(benchmark::kMicrosecond);

}  // namespace
