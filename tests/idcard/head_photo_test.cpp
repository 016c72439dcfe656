#include "idcard/head_photo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/bmp_codec.h"
#include "imaging/embedded_files.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/scratch_folder.h"
#include "platform/files.h"
#include "sim/card_text_builder.h"
#include "wltrs/photo_format.h"

namespace mireq::idcard {
namespace {

using testing::Identify;
using testing::ScratchFolder;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Base64

std::string Base64(const std::string& bytes, std::size_t capacity = 1000) {
  // The filler is no Base64 character, so a position counted in the length but never written would
  // show in the result.
  std::vector<char> out(capacity, '#');
  const std::size_t length =
      Base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
  return std::string(out.data(), length);
}

TEST(Base64Encode, StandardAlphabetAndPadding) {
  // The lengths leave remainders of 0, 1 and 2 bytes, giving no, two or one padding sign. FB FF
  // splits into 62, 63 and 60 and so reaches the last two letters of the alphabet. The zero bytes
  // need an explicit length, or the string would end at the first.
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes), c.text) << c.text;
}

TEST(Base64Encode, WritesNothingWhenTheTextDoesNotFit) {
  std::vector<char> out(3, '#');
  const std::uint8_t one[] = {'f'};
  // One byte needs four characters with its padding. Three are too few, and the zero result comes
  // with an untouched buffer.
  EXPECT_EQ(Base64Encode(one, out), 0u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "###");
  out.resize(4);
  // No room for a terminator is needed, so callers must go by the returned length.
  EXPECT_EQ(Base64Encode(one, out), 4u) << "exactly the capacity fits";

  // The head buffer: 73500 bytes fit its 98000 characters exactly, one byte more does not.
  std::vector<char> head(kHeadBase64Capacity);
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>(73500, 1), head), 98000u);
  // The extra byte starts a new group of four, which makes 98004 characters.
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>(73501, 1), head), 0u);
}

// ---------------------------------------------------------------------------------------------
// Output folder

TEST(ResolveOutputFolder, SinglePhotoFolderOfThePhotoPath) {
  ScratchFolder scratch;
  { std::ofstream("existing.jpg") << "x"; }
  fs::create_directory("dir");
  const struct {
    const char* path;
    Result result;
    const char* folder_made;  // a folder that exists afterwards, or nullptr
  } cases[] = {
      {"", MIREQ_E_PHOTO_FOLDER_MISSING, nullptr},
      {"photo/a/zp.jpg", MIREQ_OK, "photo/a"},
      {"trailing/", MIREQ_OK, "trailing"},
      {"dir/zp.jpg", MIREQ_OK, "dir"},
      {"zp.jpg", MIREQ_E_PHOTO_FOLDER_MISSING, nullptr},  // the folder tested is zp.jpg itself
      {"existing.jpg", MIREQ_OK, nullptr},                // ... which may be a file
  };
  for (const auto& c : cases) {
    PhotoFiles files;
    EXPECT_EQ(ResolveOutputFolder(PhotoChain::kSinglePhoto, c.path, 0, files), c.result) << c.path;
    if (c.folder_made != nullptr) {
      EXPECT_TRUE(fs::is_directory(c.folder_made)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists("zp.jpg")) << "a bare name is never made a folder";
  const std::string absolute = (scratch.path() / "abs" / "zp.jpg").string();
  PhotoFiles files;
  EXPECT_EQ(ResolveOutputFolder(PhotoChain::kSinglePhoto, absolute, 0, files), MIREQ_OK);
  EXPECT_TRUE(fs::is_directory(scratch.path() / "abs"));
}

TEST(ResolveOutputFolder, ImageSetPathsByPhotoType) {
  ScratchFolder scratch;
  const struct {
    const char* folder;
    std::int32_t photo_type;
    const char* head;
    const char* front;
    const char* back;
  } cases[] = {
      {"", 1, "head.bmp", "front.bmp", "back.bmp"},
      {"", 0, "head.jpg", "front.jpg", "back.jpg"},
      {"out", 2, "out/head.jpg", "out/front.jpg", "out/back.jpg"},
      {"out/", 1, "out/head.bmp", "out/front.bmp", "out/back.bmp"},
      {"new/deep", 7, "new/deep/head.jpg", "new/deep/front.jpg", "new/deep/back.jpg"},
  };
  for (const auto& c : cases) {
    PhotoFiles files;
    ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, c.folder, c.photo_type, files), MIREQ_OK);
    EXPECT_EQ(files.head, c.head);
    EXPECT_EQ(files.front, c.front);
    EXPECT_EQ(files.back, c.back);
  }
  EXPECT_TRUE(fs::is_directory("new/deep"));
}

TEST(ResolveOutputFolder, ImageSetFailuresLeaveThePathsAsTheyWere) {
  ScratchFolder scratch;
  { std::ofstream("file") << "x"; }
  PhotoFiles files;
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "ok", 1, files), MIREQ_OK);
  EXPECT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "file/sub", 1, files),
            MIREQ_E_PHOTO_FOLDER_MISSING);
  // Paths hold at most 1023 characters: "front.jpg" behind a folder of 1014 fits, 1015 not.
  std::string folder = std::string(250, 'd') + "/" + std::string(250, 'd') + "/" +
                       std::string(250, 'd') + "/" + std::string(250, 'd') + "/";
  const std::string fits = folder + std::string(9, 'e');  // 1013 characters, then "/"
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, fits, 0, files), MIREQ_OK);
  EXPECT_EQ(files.front.size(), 1023u);
  EXPECT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, fits + "e", 0, files),
            MIREQ_E_PHOTO_FOLDER_MISSING);
  EXPECT_EQ(files.front.size(), 1023u);
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "ok", 1, files), MIREQ_OK);
  EXPECT_EQ(files.head, "ok/head.bmp");
}

// ---------------------------------------------------------------------------------------------
// The chain

std::array<std::uint8_t, standin::kEncodedPhotoSize> EncodedPhoto() {
  standin::GreyPhoto grey{};
  // The values cycle from 0 to 15, so index 17 holds 1 and the picture is not one flat shade.
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i % 16);
  return standin::EncodePhoto(grey);
}

// Belongs with card type N in the request. The faces are drawn from this text, so type and text
// must be changed together.
RawCardText ResidentCard() {
  RawCardText raw{};
  ResidentCardFields fields;
  fields.name = "张三";
  fields.gender_code = "1";
  fields.nation_code = "01";
  fields.birth_date = "19900105";
  fields.address = "北京市海淀区中关村大街1号";
  fields.id_number = "11010119900105123X";
  fields.authority = "北京市公安局海淀分局";
  fields.valid_start = "20150101";
  fields.valid_end = "20350101";
  // EXPECT and not ASSERT, because the function returns a value.
  EXPECT_EQ(BuildResidentCardText(fields, raw), MIREQ_OK);
  return raw;
}

// Belongs with card type I, which a test must set itself, since Request fills in N.
RawCardText ForeignCard() {
  RawCardText raw{};
  ForeignCardFields fields;
  fields.english_name = "SMITH,JOHN";
  fields.gender_code = "1";
  fields.permit_number = "USA110099887766";
  fields.nationality = "USA";
  fields.chinese_name = "史密斯";
  fields.valid_start = "20200102";
  fields.valid_end = "20300102";
  fields.birth_date = "19851231";
  fields.card_version = "01";
  fields.authority_code = "1100";
  EXPECT_EQ(BuildForeignCardText(fields, raw), MIREQ_OK);
  return raw;
}

// The stand-in decoder as the build places it, beside the module.
PhotoDecoder StandInDecoder() {
  // The folder is given with its closing slash and the library name separately, in the platform's
  // own form.
  return PhotoDecoder(MIREQ_BINARY_DIR "/src/host/", platform::LibraryFileName("WltRS"));
}

class HeadPhotoChainTest : public ::testing::Test {
 protected:
  HeadPhotoRequest Request(PhotoChain chain, std::int32_t photo_type = 0) {
    HeadPhotoRequest request;
    request.chain = chain;
    request.encoded_photo = photo_;
    request.raw_card_text = raw_;
    request.card_type = 'N';
    request.photo_type = photo_type;
    request.files.head = "photo/zp.jpg";
    return request;
  }
  Result ImageSet(std::int32_t photo_type, const char* folder = "out") {
    HeadPhotoRequest request = Request(PhotoChain::kImageSet, photo_type);
    EXPECT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, folder, photo_type, request.files),
              MIREQ_OK);
    return MakeHeadPhoto(request, state_, decoder_);
  }

  // Declared first and therefore destroyed last, after the decoder and the state.
  ScratchFolder scratch_;
  std::array<std::uint8_t, standin::kEncodedPhotoSize> photo_ = EncodedPhoto();
  RawCardText raw_ = ResidentCard();
  HeadPhotoState state_;
  PhotoDecoder decoder_ = StandInDecoder();
};

TEST_F(HeadPhotoChainTest, SinglePhotoWritesJpegWhateverTheExtension) {
  HeadPhotoRequest request = Request(PhotoChain::kSinglePhoto);
  request.files.head = "photo/zp.bmp";
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kSinglePhoto, request.files.head, 0, request.files),
            MIREQ_OK);
  ASSERT_EQ(MakeHeadPhoto(request, state_, decoder_), MIREQ_OK);
  EXPECT_EQ(Identify("photo/zp.bmp"), "JPEG 102x126");
  EXPECT_EQ(Identify("tmp.bmp"), "BMP3 102x126") << "the decoder's bitmap stays for the read";
  EXPECT_EQ(fs::file_size("tmp.wlt"), 1024u);
  const std::string base64(state_.head_base64());
  EXPECT_EQ(base64.size(), (fs::file_size("photo/zp.bmp") + 2) / 3 * 4);
  EXPECT_EQ(base64.substr(0, 4), "/9j/") << "Base64 of the JPEG start FF D8 FF";
  EXPECT_TRUE(state_.front_base64().empty());
}

TEST_F(HeadPhotoChainTest, ImageSetWritesThreeFilesInTheFormatOfThePhotoType) {
  // A bitmap's B and M fix only the first two Base64 characters, as the third depends on the next
  // byte. That is why two characters are compared below, also for JPEG.
  const struct {
    std::int32_t photo_type;
    const char* format;
    const char* extension;
    const char* base64_start;
  } cases[] = {{1, "BMP3", ".bmp", "Qk"}, {0, "JPEG", ".jpg", "/9j/"}, {2, "JPEG", ".jpg", "/9j/"}};
  for (const auto& c : cases) {
    ASSERT_EQ(ImageSet(c.photo_type), MIREQ_OK) << c.photo_type;
    const std::string format = c.format;
    EXPECT_EQ(Identify(std::string("out/head") + c.extension), format + " 102x126");
    EXPECT_EQ(Identify(std::string("out/front") + c.extension), format + " 340x216");
    EXPECT_EQ(Identify(std::string("out/back") + c.extension), format + " 340x217");
    // A BMP face (about 220 KB) does not fit the 102400-character face buffers: its text is
    // empty. Every JPEG and the BMP head photo fit.
    for (const auto& [text, file, capacity] :
         {std::tuple{state_.head_base64(), "out/head", kHeadBase64Capacity},
          std::tuple{state_.front_base64(), "out/front", kFaceBase64Capacity},
          std::tuple{state_.back_base64(), "out/back", kFaceBase64Capacity}}) {
      const std::size_t full = (fs::file_size(std::string(file) + c.extension) + 2) / 3 * 4;
      // At 24 bits per pixel the front has 220374 bytes and needs 293832 characters. A text that
      // does not fit is left empty, not cut, and the chain still reports success.
      if (full > capacity) {
        EXPECT_TRUE(text.empty()) << file;
        continue;
      }
      EXPECT_EQ(text.size(), full) << file;
      EXPECT_EQ(text.substr(0, 2), std::string(c.base64_start).substr(0, 2)) << file;
    }
    // The loop takes its expectation from the file sizes; this line pins which photo type is meant
    // to overflow.
    EXPECT_EQ(state_.front_base64().empty(), c.photo_type == 1);
  }
}

TEST_F(HeadPhotoChainTest, ForeignCardGetsTheForeignFaces) {
  raw_ = ForeignCard();
  HeadPhotoRequest request = Request(PhotoChain::kImageSet, 1);
  request.card_type = 'I';
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "", 1, request.files), MIREQ_OK);
  ASSERT_EQ(MakeHeadPhoto(request, state_, decoder_), MIREQ_OK);
  EXPECT_EQ(Identify("front.bmp"), "BMP3 340x214");
  EXPECT_EQ(Identify("back.bmp"), "BMP3 340x214");
  // The back of a foreign card is the blank template.
  const imaging::Image back = imaging::LoadImageFile("back.bmp");
  const imaging::Image blank = imaging::LoadTemplate(209);
  EXPECT_TRUE(std::equal(back.pixels().begin(), back.pixels().end(), blank.pixels().begin()));
}

// A decoder stand-in inside the test: writes what the case asks into "tmp.bmp".
enum class FakeBitmap { kNone, kJunk, kLarge };
// The decoder entry is a plain function pointer and cannot carry data, so the wanted behaviour is
// passed through this global. A test sets it before the call.
FakeBitmap g_fake_bitmap = FakeBitmap::kNone;

// Reports success in each case, so the chain can notice a missing or broken bitmap only when it
// loads tmp.bmp.
int FakeGetBmp(const char* /*file*/, int /*mode*/) {
  if (g_fake_bitmap == FakeBitmap::kJunk) {
    // Starts like a bitmap but ends after six bytes, before the file header is complete.
    const std::uint8_t junk[] = {'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F};
    platform::WriteWholeFile(kWorkBitmapFile, junk);
  } else if (g_fake_bitmap == FakeBitmap::kLarge) {
    imaging::SaveImage(imaging::Image::Create(200, 200, 24), kWorkBitmapFile,
                       imaging::ImageFileFormat::kBmp);
  }
  return 1;
}

TEST_F(HeadPhotoChainTest, EveryCodeOfTheChain) {
  { std::ofstream("libWltRS-without-entry.so") << "x"; }
  const std::string nowhere = (scratch_.path() / "nowhere").string() + "/";
  struct Case {
    const char* what;
    PhotoDecoder decoder;
    std::function<void(HeadPhotoRequest&)> arrange;
    Result single, image_set;
  };
  Case cases[] = {
      {"no decoder library", PhotoDecoder(nowhere, "libNoSuchDecoder.so"), nullptr,
       MIREQ_E_LOAD_LIBRARY_FAILED, -8},
      {"library without GetBmp", PhotoDecoder("", "libm.so.6"), nullptr,
       MIREQ_E_LOAD_FUNCTION_FAILED, -9},
      {"tmp.wlt written short", StandInDecoder(),
       [](HeadPhotoRequest& r) { r.encoded_photo = r.encoded_photo.first(1000); },
       MIREQ_E_WRITE_WLT_FAILED, -3},
      {"tmp.wlt cannot be opened", StandInDecoder(),
       [](HeadPhotoRequest&) { fs::create_directory(kWorkPhotoFile); }, MIREQ_E_WRITE_WLT_FAILED,
       -3},
      {"GetBmp fails on bytes it cannot decode", StandInDecoder(),
       [](HeadPhotoRequest& r) {
         static const std::array<std::uint8_t, 1024> zeros{};
         r.encoded_photo = zeros;
       },
       MIREQ_E_MAKE_PHOTO_FAILED, -3},
      {"tmp.bmp holds no bitmap", PhotoDecoder::WithEntry(&FakeGetBmp),
       [](HeadPhotoRequest&) { g_fake_bitmap = FakeBitmap::kJunk; }, MIREQ_E_LOAD_PHOTO_FAILED,
       -10},
      {"head file cannot be written", StandInDecoder(),
       [](HeadPhotoRequest&) {
         fs::create_directories("photo/zp.jpg");
         fs::create_directories("out/head.jpg");
       },
       -3, -3},
      {"front file cannot be written", StandInDecoder(),
       [](HeadPhotoRequest&) { fs::create_directories("out/front.jpg"); }, MIREQ_OK, -4},
      {"back file cannot be written", StandInDecoder(),
       [](HeadPhotoRequest&) { fs::create_directories("out/back.jpg"); }, MIREQ_OK, -5},
  };
  for (Case& c : cases) {
    for (PhotoChain chain : {PhotoChain::kSinglePhoto, PhotoChain::kImageSet}) {
      ScratchFolder fresh;
      HeadPhotoState state;
      HeadPhotoRequest request = Request(chain);
      g_fake_bitmap = FakeBitmap::kNone;
      if (c.arrange) c.arrange(request);
      const std::string folder = chain == PhotoChain::kSinglePhoto ? request.files.head : "out";
      ASSERT_EQ(ResolveOutputFolder(chain, folder, 0, request.files), MIREQ_OK);
      const Result expected = chain == PhotoChain::kSinglePhoto ? c.single : c.image_set;
      EXPECT_EQ(MakeHeadPhoto(request, state, c.decoder), expected)
          << c.what << (chain == PhotoChain::kSinglePhoto ? " (single photo)" : " (image set)");
    }
  }
}

// Every file the chain makes, with something planted where it goes: a link to the caller's
// other file, a dangling link, a FIFO. None is followed or opened; the chain answers the code
// of that file (a picture's is -101, before the card's photo is decoded).
TEST_F(HeadPhotoChainTest, NoFileOfTheChainGoesThroughWhatIsPlantedWhereItGoes) {
  struct Target {
    PhotoChain chain;
    const char* file;
    Result result;
  };
  const Target targets[] = {
      {PhotoChain::kSinglePhoto, kWorkPhotoFile, MIREQ_E_WRITE_WLT_FAILED},
      {PhotoChain::kSinglePhoto, kWorkBitmapFile, MIREQ_E_LOAD_PHOTO_FAILED},
      {PhotoChain::kSinglePhoto, "photo/zp.jpg", MIREQ_E_PHOTO_FOLDER_MISSING},
      {PhotoChain::kImageSet, kWorkPhotoFile, -3},
      {PhotoChain::kImageSet, kWorkBitmapFile, -10},
      {PhotoChain::kImageSet, "out/head.jpg", MIREQ_E_PHOTO_FOLDER_MISSING},
      {PhotoChain::kImageSet, "out/front.jpg", MIREQ_E_PHOTO_FOLDER_MISSING},
      {PhotoChain::kImageSet, "out/back.jpg", MIREQ_E_PHOTO_FOLDER_MISSING},
  };
  enum class Plant { kLink, kDanglingLink, kFifo };
  for (const Target& t : targets) {
    for (const Plant plant : {Plant::kLink, Plant::kDanglingLink, Plant::kFifo}) {
      ScratchFolder fresh;
      SCOPED_TRACE(std::string(t.file) + (plant == Plant::kLink           ? " a link"
                                          : plant == Plant::kDanglingLink ? " a dangling link"
                                                                          : " a FIFO"));
      fs::create_directories("photo");
      fs::create_directories("out");
      const fs::path victim = fresh.path() / "victim";
      { std::ofstream(victim) << "the caller's"; }
      const fs::path nowhere = fresh.path() / "nowhere";
      if (plant == Plant::kFifo) {
        ASSERT_EQ(::mkfifo(t.file, 0600), 0);
      } else {
        fs::create_symlink(plant == Plant::kLink ? victim : nowhere, t.file);
      }
      HeadPhotoState state;
      HeadPhotoRequest request = Request(t.chain);
      const std::string folder = t.chain == PhotoChain::kSinglePhoto ? request.files.head : "out";
      Result result = ResolveOutputFolder(t.chain, folder, 0, request.files);
      if (result == MIREQ_OK) result = MakeHeadPhoto(request, state, decoder_);
      EXPECT_EQ(result, t.result);
      std::ifstream in(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the caller's");
      EXPECT_FALSE(fs::exists(nowhere));
      EXPECT_TRUE(fs::is_symlink(t.file) || fs::is_fifo(t.file)) << "left as it was";
    }
  }
}

TEST_F(HeadPhotoChainTest, WorkFilesAndPicturesAreTheUsersAlone) {
  const mode_t old_mask = ::umask(0);
  for (const PhotoChain chain : {PhotoChain::kSinglePhoto, PhotoChain::kImageSet}) {
    ScratchFolder fresh;
    HeadPhotoState state;
    HeadPhotoRequest request = Request(chain);
    const bool image_set = chain == PhotoChain::kImageSet;
    // An earlier read's files, readable by others, are replaced by private ones.
    fs::create_directories(image_set ? "out" : "photo");
    const std::vector<std::string> files =
        image_set ? std::vector<std::string>{kWorkPhotoFile, "out/head.jpg", "out/front.jpg",
                                             "out/back.jpg"}
                  : std::vector<std::string>{kWorkPhotoFile, request.files.head};
    for (const std::string& file : files) {
      std::ofstream(file) << "earlier";
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    }
    ASSERT_EQ(ResolveOutputFolder(chain, image_set ? "out" : request.files.head, 0, request.files),
              MIREQ_OK);
    ASSERT_EQ(MakeHeadPhoto(request, state, decoder_), MIREQ_OK);
    std::vector<std::string> made = files;
    made.push_back(kWorkBitmapFile);  // made anew by the decoder
    for (const std::string& file : made) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << file;
    }
  }
  ::umask(old_mask);
}

// Reads through the file system, but one path comes back cut short, as when another program
// truncates a picture between the chain's write and its read.
class CutShortReader final : public platform::FileReader {
 public:
  explicit CutShortReader(std::string cut) : cut_(std::move(cut)) {}

  platform::ReadStatus ReadWhole(const std::string& path, std::size_t max_size,
                                 std::vector<std::uint8_t>& data) override {
    // Recorded before the read, so a path counts as asked for even when reading it fails.
    asked.push_back(path);
    const platform::ReadStatus status = platform::ReadWholeFile(path, max_size, data);
    // The path must match letter for letter what the chain asks for. Other files and real read
    // errors pass through unchanged.
    if (path != cut_ || status != platform::ReadStatus::kOk) return status;
    // Half the data stays in place, so a chain that ignored the status would produce half a text
    // and fail the test.
    data.resize(data.size() / 2);  // what came in before the read fell short
    return platform::ReadStatus::kShortRead;
  }

  std::vector<std::string> asked;

 private:
  std::string cut_;
};

std::string Base64OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The default capacity of 1000 would give an empty text for a picture; 400000 also holds the
  // 293832 characters of a bitmap face.
  return Base64(std::string(std::istreambuf_iterator<char>(in), {}), 400000);
}

TEST_F(HeadPhotoChainTest, PictureReadBackShortFailsAndClaimsNoText) {
  const struct {
    PhotoChain chain;
    std::int32_t photo_type;
    std::size_t cut;  // which of the chain's files reads back short: head, front, back
    Result result;
  } cases[] = {
      {PhotoChain::kSinglePhoto, 0, 0, -3}, {PhotoChain::kImageSet, 1, 0, -3},
      {PhotoChain::kImageSet, 0, 1, -14},   {PhotoChain::kImageSet, 1, 1, -14},
      {PhotoChain::kImageSet, 0, 2, -15},   {PhotoChain::kImageSet, 1, 2, -15},
  };
  for (const auto& c : cases) {
    ScratchFolder fresh;
    HeadPhotoState state;
    // An earlier card's texts, which must not stand beside this card's.
    HeadPhotoRequest earlier = Request(PhotoChain::kImageSet);
    ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "earlier", 0, earlier.files), MIREQ_OK);
    ASSERT_EQ(MakeHeadPhoto(earlier, state, decoder_), MIREQ_OK);
    ASSERT_FALSE(state.back_base64().empty());

    HeadPhotoRequest request = Request(c.chain, c.photo_type);
    const bool image_set = c.chain == PhotoChain::kImageSet;
    ASSERT_EQ(ResolveOutputFolder(c.chain, image_set ? "out" : request.files.head, c.photo_type,
                                  request.files),
              MIREQ_OK);
    const std::string extension = c.photo_type == 1 ? ".bmp" : ".jpg";
    const std::string format = c.photo_type == 1 ? "BMP3" : "JPEG";
    const std::vector<std::string> files =
        image_set ? std::vector<std::string>{"out/head" + extension, "out/front" + extension,
                                             "out/back" + extension}
                  : std::vector<std::string>{request.files.head};
    const std::string what = files[c.cut];

    CutShortReader reader(files[c.cut]);
    EXPECT_EQ(MakeHeadPhoto(request, state, decoder_, reader), c.result) << what;
    EXPECT_EQ(reader.asked, std::vector<std::string>(files.begin(), files.begin() + c.cut + 1))
        << what << ": the chain stops at the short read";

    // Every picture was written whole and stays; the work photo too.
    const char* sizes[] = {" 102x126", " 340x216", " 340x217"};
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(Identify(files[i]), format + sizes[i]) << what << ": " << files[i];
    }
    EXPECT_EQ(fs::file_size(kWorkPhotoFile), 1024u) << what;

    // A text only for a file read back whole before the cut; an empty one (never half a
    // picture, never the earlier card's) for the cut file and those after it.
    const std::string_view texts[] = {state.head_base64(), state.front_base64(),
                                      state.back_base64()};
    for (std::size_t i = 0; i < 3; ++i) {
      const bool read_whole = i < c.cut;
      const std::string full = read_whole ? Base64OfFile(files[i]) : "";
      const std::size_t capacity = i == 0 ? kHeadBase64Capacity : kFaceBase64Capacity;
      const std::string expected = full.size() <= capacity ? full : "";
      // Compared whole, reported by length: the texts run to tens of kilobytes.
      EXPECT_TRUE(texts[i] == expected) << what << ": text " << i << " holds " << texts[i].size()
                                        << " characters, not " << expected.size();
    }
  }
}

TEST_F(HeadPhotoChainTest, NoBitmapWritesNoImageFile) {
  PhotoDecoder fake = PhotoDecoder::WithEntry(&FakeGetBmp);
  g_fake_bitmap = FakeBitmap::kNone;  // GetBmp says 1 and writes nothing
  HeadPhotoRequest request = Request(PhotoChain::kImageSet);
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "out", 0, request.files), MIREQ_OK);
  EXPECT_EQ(MakeHeadPhoto(request, state_, fake), -10);
  EXPECT_TRUE(fs::is_empty("out"));
}

TEST_F(HeadPhotoChainTest, MissingLibraryIsTriedAgainAtTheNextRead) {
  const fs::path folder = scratch_.path() / "module";
  fs::create_directory(folder);
  PhotoDecoder decoder(folder.string() + "/", platform::LibraryFileName("WltRS"));
  HeadPhotoRequest request = Request(PhotoChain::kSinglePhoto);
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kSinglePhoto, request.files.head, 0, request.files),
            MIREQ_OK);
  EXPECT_EQ(MakeHeadPhoto(request, state_, decoder), MIREQ_E_LOAD_LIBRARY_FAILED);
  fs::copy_file(MIREQ_BINARY_DIR "/src/host/" + platform::LibraryFileName("WltRS"),
                folder / platform::LibraryFileName("WltRS"));
  EXPECT_EQ(MakeHeadPhoto(request, state_, decoder), MIREQ_OK);
}

TEST_F(HeadPhotoChainTest, HeadTooLargeForItsBufferGivesAnEmptyTextAndStillSucceeds) {
  PhotoDecoder fake = PhotoDecoder::WithEntry(&FakeGetBmp);
  g_fake_bitmap = FakeBitmap::kLarge;  // a 200 x 200 bitmap: 120054 bytes as BMP
  HeadPhotoRequest request = Request(PhotoChain::kImageSet, 1);
  ASSERT_EQ(ResolveOutputFolder(PhotoChain::kImageSet, "out", 1, request.files), MIREQ_OK);
  ASSERT_EQ(MakeHeadPhoto(request, state_, fake), MIREQ_OK);
  EXPECT_GT(fs::file_size("out/head.bmp"), 73500u);
  EXPECT_TRUE(state_.head_base64().empty());
}

}  // namespace
}  // namespace mireq::idcard
