// ID card operations over the reader protocol, written once over an IdModulePort so the
// serial and the HID route share every rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "idcard/head_photo.h"

#include "core/result_codes.h"
#include "idcard/id_module.h"
#include "idcard/id_module_port.h"

namespace mireq::idcard {

// Readies the link, asks for the card as PlanAttempts(timeout_s, select_times) allows and
// judges the reply: -111 when no attempt delivered a card-sized frame, the parser's failure
// (-22, -100), -58 for status bytes other than 00 00, -22 for data too short for the layout.
// The link's readiness failure (-1, -19, ...) is returned as is. On MIREQ_OK, card points into the
// port's storage. The port is not finished here.
Result ReceiveCard(IdModulePort& port, bool fingerprint, std::int32_t timeout_s,
                   std::int32_t select_times, CardReply& card);

// The SAM identity: length gets 36 and text (37 bytes) the identity and a zero. -21 for a
// null pointer; the link's failures; -58 for status bytes other than 00 00; the failures of
// FormatSamIdentity. Nothing is written on failure.
Result ReadSamIdentity(IdModulePort& port, std::uint8_t* length, char* text);

// The card's serial number as Hex text (text must hold kSerialTextSize bytes, though only
// 2n + 1 are written for an n-byte number). -21 for a null pointer; the link's failures; then
// TakeSerialNumber's: -57 before -58, -52 for a number too long. Nothing is written on failure.
Result ReadSerialNumber(IdModulePort& port, std::uint8_t* length, char* text);

// --- card reads --------------------------------------------------------------------------------

// The head photo chain as a card read uses it; tests put a recording one in its place. Where
// the files go travels with each read: Resolve names them, Make is handed them.
class PhotoWork {
 public:
  virtual ~PhotoWork() = default;
  // Makes sure the output location of photo_path exists and names the files for photo_type
  // into files: MIREQ_OK or -101 (files then as it was).
  virtual Result Resolve(PhotoChain kind, std::string_view photo_path, std::int32_t photo_type,
                         PhotoFiles& files) = 0;
  // Writes the image files named in files for the card and keeps their Base64 texts; the
  // chain's Result code on failure.
  virtual Result Make(PhotoChain kind, const PhotoFiles& files, std::span<const std::uint8_t> photo,
                      std::span<const std::uint8_t> text, std::int32_t photo_type) = 0;
  // The head photo's Base64 text of the last Make.
  virtual std::string_view HeadBase64() const = 0;
  // The card faces' Base64 texts of the last image-set Make (empty when a text did not fit).
  virtual std::string_view FrontBase64() const { return {}; }
  virtual std::string_view BackBase64() const { return {}; }
  // Deletes the work file "tmp.bmp".
  virtual void DeleteWorkBitmap() = 0;
};

// The chain of head_photo.h with a given decoder, its texts in texts; work files in the current
// folder. The exports and the control make one per call, with the Reader context's decoder.
class HeadPhotoWork final : public PhotoWork {
 public:
  HeadPhotoWork(PhotoDecoder& decoder, HeadPhotoState& texts) : decoder_(decoder), texts_(texts) {}
  Result Resolve(PhotoChain kind, std::string_view photo_path, std::int32_t photo_type,
                 PhotoFiles& files) override;
  Result Make(PhotoChain kind, const PhotoFiles& files, std::span<const std::uint8_t> photo,
              std::span<const std::uint8_t> text, std::int32_t photo_type) override;
  std::string_view HeadBase64() const override;
  std::string_view FrontBase64() const override;
  std::string_view BackBase64() const override;
  void DeleteWorkBitmap() override;

 private:
  PhotoDecoder& decoder_;
  HeadPhotoState& texts_;
};

// The chain of one call into the module: the decoder it is given (the Reader context's, which
// stays loaded), the Base64 texts of this call alone.
struct CallPhotos {
  explicit CallPhotos(PhotoDecoder& decoder) : work(decoder, texts) {}
  CallPhotos(const CallPhotos&) = delete;
  CallPhotos& operator=(const CallPhotos&) = delete;

  HeadPhotoState texts;
  HeadPhotoWork work;
};

struct CardReadArgs {
  PhotoChain kind = PhotoChain::kSinglePhoto;
  bool fingerprint = false;
  bool make_images = true;      // image set only: ifCreatPhoto != 0
  std::int32_t photo_type = 0;  // image set only: 1 BMP, else JPEG
  std::int32_t timeout_s = 0;
  std::int32_t select_times = 0;
};

// A whole card read: output location, link, attempts, reply, photo chain, decoding, record,
// finish. The record changes only when the read succeeds. Result codes: -21 null record; -101
// photoPath not terminated inside its field, empty (single photo) or its folder not makeable;
// ReceiveCard's; the photo chain's; -10 the text cannot be converted; -1 when the HID link
// cannot be opened again at the end.
Result ReadIdCard(IdModulePort& port, PhotoWork& chain, MireqIdCardRecord* record,
                  const CardReadArgs& args);

// --- pieces shared with the reads through the ID-reader library --------------------------------

// Decodes the raw card text (foreign or resident by its card-type character) and, only when
// that succeeds, clears the record's output fields and copies the decoded ones in. MIREQ_OK or -10.
Result StoreDecodedCard(std::span<const std::uint8_t> text, MireqIdCardRecord& record);

// Puts a head photo's Base64 text into headPhotoBase64; a text that does not fit with its zero
// byte leaves the field empty.
void StoreHeadBase64(std::string_view base64, MireqIdCardRecord& record);

// photoPath up to its zero byte, or false when it runs to the end of its field.
bool PhotoPathOf(const MireqIdCardRecord& record, std::string_view& path);

}  // namespace mireq::idcard
