#include "idcard/head_photo.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "core/last_error.h"
#include "idcard/face_images.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace mireq::idcard {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Image files read back for Base64: larger ones cannot fit any Base64 buffer anyway.
constexpr std::size_t kMaxReadBack = 64u << 20;

// The image-set chain reports its steps with these codes of the general table (the decoder's
// own in session/photo_decoder.cpp).
constexpr Result kSetDecodeFailed = -3;  // "tmp.wlt" written short, or GetBmp failed
constexpr Result kSetNoBitmap = -10;
constexpr Result kHeadFileFailed = -3;
constexpr Result kFrontNotOpened = -4;
constexpr Result kFrontShortRead = -14;
constexpr Result kBackNotOpened = -5;
constexpr Result kBackShortRead = -15;

// The codes of one chain variant for the steps both variants share.
struct ChainCodes {
  Result short_wlt, decoder_failed, no_bitmap;
};
constexpr ChainCodes kSinglePhotoCodes{MIREQ_E_WRITE_WLT_FAILED, MIREQ_E_MAKE_PHOTO_FAILED,
                                       MIREQ_E_LOAD_PHOTO_FAILED};
constexpr ChainCodes kImageSetCodes{kSetDecodeFailed, kSetDecodeFailed, kSetNoBitmap};

const ChainCodes& CodesOf(PhotoChain chain) {
  return chain == PhotoChain::kSinglePhoto ? kSinglePhotoCodes : kImageSetCodes;
}

// Reads a written image file back into a Base64 buffer.
Result ReadBack(platform::FileReader& files, const std::string& path, std::vector<char>& buffer,
                std::size_t& length, Result cannot_open, Result short_read) {
  std::vector<std::uint8_t> bytes;
  switch (files.ReadWhole(path, kMaxReadBack, bytes)) {
    case platform::ReadStatus::kCannotOpen:
      return cannot_open;
    case platform::ReadStatus::kShortRead:
      return short_read;
    case platform::ReadStatus::kOk:
      break;
  }
  // A file too large for the buffer is no error: length becomes 0 and the result is still
  // MIREQ_OK. The head buffer of 98000 characters takes files up to 73500 bytes, as 73500 / 3 * 4
  // = 98000; one byte more needs 98004.
  length = Base64Encode(bytes, buffer);
  return MIREQ_OK;
}

// Refused before the card is read: a link planted where a picture goes (dangling or not), a
// FIFO, a device, another user's file. A folder there fails the write itself, as it always has.
bool WritableTarget(const std::string& path) {
  if (platform::ExamineWriteTarget(path) != platform::WriteTarget::kRefused ||
      platform::IsFolder(path)) {
    return true;
  }
  SetLastErrorText(
      DescribeFailure({"write", path, "it is a link, a FIFO, a device or another user's file",
                       "nothing was read"}));
  return false;
}

// The decoder writes the bitmap beside the encoded photo. A new private file there first: the
// decoder then finds no planted link to write through, and one that rewrites the file in place
// keeps it private.
bool PrepareWorkBitmap() {
  std::FILE* file = platform::CreatePrivateFile(kWorkBitmapFile);
  return file != nullptr && std::fclose(file) == 0;
}

}  // namespace

std::size_t Base64Encode(std::span<const std::uint8_t> bytes, std::span<char> out) {
  // Rounds up to whole groups of three before multiplying: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters. The size check comes before the first write, so out is either filled completely or
  // left alone.
  const std::size_t length = (bytes.size() + 2) / 3 * 4;
  if (length > out.size()) return 0;
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 |
                            static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    out[o++] = kBase64Alphabet[v >> 18 & 63];
    out[o++] = kBase64Alphabet[v >> 12 & 63];
    out[o++] = kBase64Alphabet[v >> 6 & 63];
    out[o++] = kBase64Alphabet[v & 63];
  }
  // One or two bytes are left over and are padded with zero bits on the right. The single byte
  // 0x4D becomes v = 0x4D0000, whose top two groups of six bits are 19 and 16, giving "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    out[o++] = kBase64Alphabet[v >> 18 & 63];
    out[o++] = kBase64Alphabet[v >> 12 & 63];
    out[o++] = rest == 2 ? kBase64Alphabet[v >> 6 & 63] : '=';
    out[o++] = '=';
  }
  return length;
}

// The buffers get their full size here because Base64Encode writes into existing elements and
// never grows them. The lengths kept beside them tell how much of each buffer is text.
HeadPhotoState::HeadPhotoState()
    : head_(kHeadBase64Capacity), front_(kFaceBase64Capacity), back_(kFaceBase64Capacity) {}

namespace {

Result ResolvePhotoFile(std::string_view path) {
  if (path.empty()) return MIREQ_E_PHOTO_FOLDER_MISSING;
  const std::optional<std::string> folder =
      platform::FolderOfFile(path, platform::NativePathSyntax());
  // A name without any folder is where the photo itself goes: never made a folder.
  if (!folder)
    return platform::PathExists(std::string(path)) && WritableTarget(std::string(path))
               ? MIREQ_OK
               : MIREQ_E_PHOTO_FOLDER_MISSING;
  if (!platform::PathExists(*folder) && !platform::CreateFolders(*folder)) {
    return MIREQ_E_PHOTO_FOLDER_MISSING;
  }
  return WritableTarget(std::string(path)) ? MIREQ_OK : MIREQ_E_PHOTO_FOLDER_MISSING;
}

}  // namespace

Result ResolveOutputFolder(PhotoChain chain, std::string_view path, std::int32_t photo_type,
                           PhotoFiles& files) {
  if (chain == PhotoChain::kSinglePhoto) {
    const Result resolved = ResolvePhotoFile(path);
    if (resolved == MIREQ_OK) files = {std::string(path), {}, {}};
    return resolved;
  }

  std::string prefix;
  if (!path.empty()) {
    const std::string folder(path);
    if (!platform::PathExists(folder) && !platform::CreateFolders(folder)) {
      return MIREQ_E_PHOTO_FOLDER_MISSING;
    }
    prefix = platform::FolderPrefix(folder, platform::NativePathSyntax());
  }
  const char* extension =
      imaging::FormatForPhotoType(photo_type) == imaging::ImageFileFormat::kBmp ? ".bmp" : ".jpg";
  std::string head = prefix + "head" + extension;
  std::string front = prefix + "front" + extension;
  std::string back = prefix + "back" + extension;
  if (front.size() > kMaxImagePathLength) return MIREQ_E_PHOTO_FOLDER_MISSING;
  for (const std::string* file : {&head, &front, &back}) {
    if (!WritableTarget(*file)) return MIREQ_E_PHOTO_FOLDER_MISSING;
  }
  files = {std::move(head), std::move(front), std::move(back)};
  return MIREQ_OK;
}

// The steps of MakeHeadPhoto, with access to the texts' buffers.
struct HeadPhotoChain {
  static Result Run(const HeadPhotoRequest& request, HeadPhotoState& texts, PhotoDecoder& decoder,
                    platform::FileReader& reader) {
    const bool image_set = request.chain == PhotoChain::kImageSet;
    const PhotoFiles& files = request.files;
    texts.head_length_ = texts.front_length_ = texts.back_length_ = 0;
    const ChainCodes& codes = CodesOf(request.chain);
    if (const Result prepared = decoder.Prepare(request.chain); prepared != MIREQ_OK) {
      return prepared;
    }

    // A file that cannot be opened counts as written short: decoding an old "tmp.wlt" would
    // give the photo of an earlier card.
    const long written = platform::WriteWholeFile(kWorkPhotoFile, request.encoded_photo);
    if (written < static_cast<long>(kEncodedPhotoSize)) return codes.short_wlt;
    if (!PrepareWorkBitmap()) return codes.no_bitmap;
    if (decoder.GetBmp(kWorkPhotoFile, 1) != 1) return codes.decoder_failed;
    // A decoder that made its bitmap anew made it as the user's file mode allows.
    platform::MakeOwnFilePrivate(kWorkBitmapFile);

    Result faces = MIREQ_OK;
    if (image_set) {
      faces = RenderCardFaces(request.card_type, request.raw_card_text,
                              imaging::FormatForPhotoType(request.photo_type),
                              {files.front, files.back, kWorkBitmapFile});
    }

    const imaging::Image bitmap = imaging::LoadImageFile(kWorkBitmapFile);
    if (bitmap.empty()) return codes.no_bitmap;
    const imaging::Image head = imaging::Duplicate(bitmap);
    const imaging::ImageFileFormat format = image_set
                                                ? imaging::FormatForPhotoType(request.photo_type)
                                                : imaging::ImageFileFormat::kJpeg;
    // An unwritten head file must not be answered with an older file of the same name.
    if (imaging::SaveImage(head, files.head, format) != MIREQ_OK) return kHeadFileFailed;
    if (const Result read = ReadBack(reader, files.head, texts.head_, texts.head_length_,
                                     kHeadFileFailed, kHeadFileFailed);
        read != MIREQ_OK) {
      return read;
    }
    if (!image_set) return MIREQ_OK;

    // Likewise front and back pictures that were not drawn for this card: the renderer tells
    // which is missing (kFrontNotWritten -4, kBackNotWritten -5).
    if (faces != MIREQ_OK)
      return faces == imaging::kBackNotWritten ? kBackNotOpened : kFrontNotOpened;
    if (const Result read = ReadBack(reader, files.front, texts.front_, texts.front_length_,
                                     kFrontNotOpened, kFrontShortRead);
        read != MIREQ_OK) {
      return read;
    }
    return ReadBack(reader, files.back, texts.back_, texts.back_length_, kBackNotOpened,
                    kBackShortRead);
  }
};

Result MakeHeadPhoto(const HeadPhotoRequest& request, HeadPhotoState& texts, PhotoDecoder& decoder,
                     platform::FileReader& reader) {
  return HeadPhotoChain::Run(request, texts, decoder, reader);
}

}  // namespace mireq::idcard
