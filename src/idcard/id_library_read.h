// ID card reads through the outside ID-reader library: the library route of IDCardReadInfo and
// IDCardReadInfo_TK, and GetIDCardInfo with its summary text. Both use the Reader context's
// port number, baud rate and extension port, its links and its library binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "idcard/id_card_read.h"
#include "platform/clock.h"

namespace mireq::idcard {

// --- attempts --------------------------------------------------------------------------------

// How often a read through the library looks for the card: at most max_attempts when that is
// positive, else until more than limit_ms have passed since the first attempt began.
struct LibraryAttemptPlan {
  int max_attempts = 0;
  std::int64_t limit_ms = 0;
};

// selectTimes > 0: that many attempts; else timeout != 0: until timeout x 1000 ms have passed
// (a negative timeout allows one attempt); else 12 attempts.
LibraryAttemptPlan PlanLibraryAttempts(std::int32_t timeout_s, std::int32_t select_times);

// GetIDCardInfo: until timeout x 1000 ms have passed; a negative timeout counts as 0 (one
// attempt).
LibraryAttemptPlan PlanInfoAttempts(std::int32_t timeout_s);

// Runs attempt() as the plan allows, pausing 300 ms after each failed attempt (none after the
// last one of a counted plan). True as soon as an attempt succeeds.
bool RunLibraryAttempts(const LibraryAttemptPlan& plan, platform::Clock& clock,
                        const std::function<bool()>& attempt);

// --- the reads -------------------------------------------------------------------------------

// IDCardReadInfo and IDCardReadInfo_TK on library ports (and the automation read on every
// port up to 2000): photoPath names the head photo file (single-photo chain). Codes: -21 null
// record; -101 photoPath empty, unterminated or its folder not makeable; -106 / -107 the
// library or one of its entries is missing; -1 port not opened or SAM not ready (unless an
// earlier connect left the library port open); -111 no card; the single-photo chain's codes;
// -10 the text cannot be converted. The record changes only on success.
Result ReadIdCardThroughLibrary(PhotoWork& chain, MireqIdCardRecord* record, bool fingerprint,
                                std::int32_t timeout_s, std::int32_t select_times);

// The size GetIDCardInfo's caller must provide: the longest summary (with "N|" and the final
// "|"), the three Base64 texts at their capacities, their separators and the zero byte.
inline constexpr std::size_t kIdInfoTextSize = MIREQ_ID_INFO_SIZE;

struct IdInfoArgs {
  std::int32_t timeout_s = 0;
  bool make_images = false;     // ifCreatPhoto != 0
  std::int32_t photo_type = 0;  // 1 BMP, else JPEG
  std::string_view photo_dir;   // "" = the current folder
};

// GetIDCardInfo over any port number: the summary text (and, with images, the head, front and
// back Base64 texts) into out. Codes: -21 out empty; -101 the folder cannot be made; -6 / -7
// the library or an entry is missing; -1 port not opened or SAM not ready, or a link that
// cannot be opened again for the beep or at the end; -2 no card before the time ran out; the
// image-set chain's codes; -10 the text cannot be converted; -52 the text does not fit out.
Result GetIdCardInfo(PhotoWork& chain, std::span<char> out, const IdInfoArgs& args);

// The output text of GetIDCardInfo from a raw card text: "N|" + the resident summary + "|", or
// the foreign summary; then, when images is given, its three texts each followed by "|". The
// first byte of out is cleared first. MIREQ_OK; -10 the text cannot be converted; -52 the text and
// its zero byte do not fit out (out then holds an empty text).
struct ImageTexts {
  std::string_view head, front, back;
};
Result BuildIdInfoText(std::span<const std::uint8_t> raw_card_text, const ImageTexts* images,
                       std::span<char> out);

}  // namespace mireq::idcard
