// What the terminal tells the card: the values it gives for PDOL entries, the GET PROCESSING
// OPTIONS command data built from them, and the fixed terminal values of the cryptogram steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result_codes.h"
#include "pboc/tlv.h"
#include "platform/local_date.h"

namespace mireq::pboc {

// The unpredictable number (9F37) of every transaction: a fixed value of this module, the same in
// GET PROCESSING OPTIONS, in the cryptogram data and in field 55.
inline constexpr std::array<std::uint8_t, 4> kUnpredictableNumber = {0x12, 0x34, 0x56, 0x78};
inline constexpr char kUnpredictableNumberText[] = "12345678";

// Transaction date 9A: BCD YY MM DD of date.
std::array<std::uint8_t, 3> BcdDate(const platform::LocalDate& date);

// The command data of GET PROCESSING OPTIONS: 83, length, PDOL values; at most 64 bytes.
inline constexpr std::size_t kMaxGpoData = 64;
inline constexpr std::uint8_t kGpoTemplate = 0x83;

struct GpoData {
  std::array<std::uint8_t, kMaxGpoData> bytes{};
  std::size_t size = 0;

  Bytes view() const { return {bytes.data(), size}; }
};

// Builds the GPO data for a PDOL: each listed tag gets the terminal's value in the terminal's
// length (whatever length the PDOL asks for); any other tag gets as many zero bytes as the PDOL
// asks. Without a PDOL the data is 83 00.
// MIREQ_OK; MIREQ_E_RECORD_FORMAT_WRONG for a PDOL entry cut short; MIREQ_E_BUFFER_TOO_SMALL when
// the data would exceed kMaxGpoData bytes. out is written only on success.
Result BuildGpoData(bool has_pdol, Bytes pdol, const platform::LocalDate& date, GpoData& out);

}  // namespace mireq::pboc
