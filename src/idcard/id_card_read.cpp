#include "idcard/id_card_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "idcard/id_text.h"

namespace mireq::idcard {

Result ReceiveCard(IdModulePort& port, bool fingerprint, std::int32_t timeout_s,
                   std::int32_t select_times, CardReply& card) {
  const Result ready = port.Prepare();
  if (ready != MIREQ_OK) return ready;
  const AttemptPlan plan = PlanAttempts(timeout_s, select_times);
  link::PortReply reply;
  Result result = MIREQ_OK;
  // The lambda overwrites result and reply at each attempt, so after the loop both describe the
  // last one.
  const bool got = RunAttempts(plan, port.clock(), [&] {
    result = port.CardAttempt(fingerprint, plan.receive_timeout_s, reply);
    // A card-sized frame ends the attempts even when it then fails its parse.
    const bool delivered = result == MIREQ_OK || reply.stage == link::PortReply::Stage::kParse;
    return delivered && reply.received >= kCardReplyMinimum;
  });
  // Whatever code the last attempt gave is dropped here: a port error and an absent card look the
  // same to the caller. A parse error of a card-sized frame does get through, by the next line.
  if (!got) return MIREQ_E_NO_ID_CARD;
  if (result != MIREQ_OK) return result;
  if (!reply.StatusOk()) return MIREQ_E_STATUS_NOT_ZERO;
  return SplitCardData(reply.data, fingerprint, card);
}

// No buffer size is passed in, so text must have room for kSamTextSize characters. The length is
// written after the formatting succeeded and keeps its old value on an error.
Result ReadSamIdentity(IdModulePort& port, std::uint8_t* length, char* text) {
  if (length == nullptr || text == nullptr) return MIREQ_E_NULL_POINTER;
  link::PortReply reply;
  const Result r = port.Query(kSamIdentityBody, reply);
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) return MIREQ_E_STATUS_NOT_ZERO;
  const Result formatted =
      FormatSamIdentity(reply.data, std::span<char, kSamTextSize>(text, kSamTextSize));
  if (formatted != MIREQ_OK) return formatted;
  *length = static_cast<std::uint8_t>(kSamTextLength);
  return MIREQ_OK;
}

Result ReadSerialNumber(IdModulePort& port, std::uint8_t* length, char* text) {
  if (length == nullptr || text == nullptr) return MIREQ_E_NULL_POINTER;
  link::PortReply reply;
  const Result r = port.Query(kSerialNumberBody, reply);
  if (r != MIREQ_OK) return r;
  // The status goes along with the data instead of being tested here as in ReadSamIdentity. The
  // text buffer must hold kSerialTextSize characters.
  return TakeSerialNumber(reply.status, reply.data,
                          std::span<char, kSerialTextSize>(text, kSerialTextSize), *length);
}

namespace {

// What a decoded card puts into the record.
struct DecodedCard {
  bool foreign = false;
  ResidentRecordTexts resident;
  ForeignRecordTexts foreign_texts;
};

Result Decode(std::span<const std::uint8_t> text, DecodedCard& out) {
  out.foreign = IsForeignCardText(text);
  return out.foreign ? DecodeForeignRecord(text, out.foreign_texts)
                     : DecodeResidentRecord(text, out.resident);
}

Result ReadAndStore(IdModulePort& port, PhotoWork& chain, const PhotoFiles& files,
                    MireqIdCardRecord& record, const CardReadArgs& args) {
  const bool image_set = args.kind == PhotoChain::kImageSet;
  CardReply card;
  Result r = ReceiveCard(port, args.fingerprint, args.timeout_s, args.select_times, card);
  if (r != MIREQ_OK) return r;
  const bool make_images = !image_set || args.make_images;
  if (make_images) {
    r = chain.Make(args.kind, files, card.photo, card.text, args.photo_type);
    if (r != MIREQ_OK) return r;
  }
  r = StoreDecodedCard(card.text, record);
  if (r != MIREQ_OK) return r;
  if (args.fingerprint) {
    std::memset(record.fingerprint, 0, sizeof record.fingerprint);
    std::memcpy(record.fingerprint, card.fingerprint.data(),
                std::min(card.fingerprint.size(), sizeof record.fingerprint));
  } else if (image_set && port.route() == Route::kSerial) {
    std::memset(record.fingerprint, 0, sizeof record.fingerprint);
  }
  const bool head_base64 = !image_set || (args.make_images && args.photo_type == 0);
  if (head_base64) StoreHeadBase64(chain.HeadBase64(), record);
  return MIREQ_OK;
}

}  // namespace

Result StoreDecodedCard(std::span<const std::uint8_t> text, MireqIdCardRecord& record) {
  // Decoded into a buffer of our own first, so a text that cannot be converted leaves the
  // record as it was.
  auto decoded = std::make_unique<DecodedCard>();
  const Result r = Decode(text, *decoded);
  if (r != MIREQ_OK) return r;
  if (decoded->foreign) {
    StoreForeignRecord(decoded->foreign_texts, record);
  } else {
    StoreResidentRecord(decoded->resident, record);
  }
  return MIREQ_OK;
}

// headPhotoBase64 holds 4095 characters and its zero; a longer text would be a broken picture
// when cut, so the field stays empty then (the head photo file is still there).
void StoreHeadBase64(std::string_view base64, MireqIdCardRecord& record) {
  // The clearing also supplies the terminating zero, which the copy below does not write.
  std::memset(record.headPhotoBase64, 0, sizeof record.headPhotoBase64);
  if (base64.size() >= sizeof record.headPhotoBase64) return;
  std::memcpy(record.headPhotoBase64, base64.data(), base64.size());
}

bool PhotoPathOf(const MireqIdCardRecord& record, std::string_view& path) {
  // photoPath must end inside its field: a text running past it is not a path.
  const std::size_t length = strnlen(record.photoPath, sizeof record.photoPath);
  if (length == sizeof record.photoPath) return false;
  // A view into the record itself, good while photoPath stays unchanged; HeadPhotoWork::Resolve
  // takes its own copy.
  path = std::string_view(record.photoPath, length);
  return true;
}

Result ReadIdCard(IdModulePort& port, PhotoWork& chain, MireqIdCardRecord* record,
                  const CardReadArgs& args) {
  if (record == nullptr) return MIREQ_E_NULL_POINTER;
  std::string_view photo_path;
  if (!PhotoPathOf(*record, photo_path)) return MIREQ_E_PHOTO_FOLDER_MISSING;
  const bool image_set = args.kind == PhotoChain::kImageSet;
  PhotoFiles files;
  Result r = chain.Resolve(args.kind, photo_path, args.photo_type, files);
  if (r != MIREQ_OK) return r;
  r = port.Finish(ReadAndStore(port, chain, files, *record, args));
  // The serial image-set read leaves the work bitmap for whoever wants it.
  if (!(image_set && port.route() == Route::kSerial)) chain.DeleteWorkBitmap();
  return r;
}

Result HeadPhotoWork::Resolve(PhotoChain kind, std::string_view photo_path, std::int32_t photo_type,
                              PhotoFiles& files) {
  return ResolveOutputFolder(kind, photo_path, photo_type, files);
}

Result HeadPhotoWork::Make(PhotoChain kind, const PhotoFiles& files,
                           std::span<const std::uint8_t> photo, std::span<const std::uint8_t> text,
                           std::int32_t photo_type) {
  HeadPhotoRequest request;
  request.chain = kind;
  request.encoded_photo = photo;
  request.raw_card_text = text;
  request.card_type = IsForeignCardText(text) ? 'I' : 'N';
  request.photo_type = photo_type;
  request.files = files;
  return MakeHeadPhoto(request, texts_, decoder_);
}

std::string_view HeadPhotoWork::HeadBase64() const {
  return texts_.head_base64();
}

std::string_view HeadPhotoWork::FrontBase64() const {
  return texts_.front_base64();
}

std::string_view HeadPhotoWork::BackBase64() const {
  return texts_.back_base64();
}

void HeadPhotoWork::DeleteWorkBitmap() {
  // The result is ignored because the file may not exist: ReadIdCard also comes here when no card
  // was received.
  std::remove(kWorkBitmapFile);
}

}  // namespace mireq::idcard
