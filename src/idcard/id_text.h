// Decodings of the raw card text of ID cards: 256 bytes, 128 UCS-2 little-endian characters in
// fixed-width fields padded with spaces. Resident cards (and every card whose card-type
// character is not "I", residence permits included) and foreign permanent-resident cards ("I")
// each have a record decoding (the ID card record and the summary text, converted with the
// platform's code page 936 converter) and a face-text decoding (the texts drawn on the card
// pictures, converted with the table conversion of gbk.h).
//
// All decodings are pure: they read at most the first 256 bytes of the raw text (less when the
// span is shorter; a zero character ends the text) and write only the caller's buffers. Every
// output is a zero-terminated GBK text in a 256-byte buffer, zero-filled behind the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "core/result_codes.h"
#include "platform/codepage.h"

namespace mireq::idcard {

inline constexpr std::size_t kRawCardTextSize = 256;
inline constexpr std::size_t kIdTextSize = 256;
// Buffer size the readers give the summary text; a resident or foreign summary needs < 600.
inline constexpr std::size_t kIdSummarySize = 2048;

// The record and summary decodings fail with this code when the text cannot be converted.
inline constexpr Result kIdTextNotConverted = MIREQ_E_KEY_LENGTH_WRONG;

using IdText = std::array<char, kIdTextSize>;

// The text held in t, up to its zero byte.
std::string_view TextOf(const IdText& t);

// Card-type character (character 124): "I" marks a foreign permanent-resident card.
char16_t CardTypeCharacter(std::span<const std::uint8_t> raw);
bool IsForeignCardText(std::span<const std::uint8_t> raw);

// The platform converter, replaceable so that its failure can be shown.
using Cp936Converter = bool (*)(std::span<const std::uint8_t> source, std::span<char> out,
                                std::size_t& written);

// ---------------------------------------------------------------------------------------------
// Resident ID card

struct ResidentRecordTexts {
  IdText name;
  IdText gender;  // "未知", "男", "女", "未说明" for codes 0, 1, 2, 9; empty for others
  IdText nation;  // name of nation code 01..56; empty for 00, 57..99 and no digits
  IdText birth_date;
  IdText address;
  IdText id_number;
  IdText authority;
  IdText valid_start;
  IdText valid_end;  // eight digits or "长期"
  IdText gender_code;
  IdText nation_code;
  IdText trailing;
};

struct ResidentFaceTexts {
  IdText name;
  IdText gender;  // "男", "女", "未知" for any other code
  IdText nation;
  IdText birth;  // year, month, day; a leading "0" of month or day becomes a space
  IdText address;
  IdText id_number;
  IdText authority;
  IdText validity;  // "2015.03.01-2025.03.01", or "2015.03.01-长期"
};

// Returns 0, or kIdTextNotConverted with out untouched.
Result DecodeResidentRecord(std::span<const std::uint8_t> raw, ResidentRecordTexts& out,
                            Cp936Converter convert = platform::ConvertUcs2ToCp936);

// Writes the twelve record items, each followed by "|", and a zero byte into summary.
// Returns 0; kIdTextNotConverted with summary untouched; MIREQ_E_BUFFER_TOO_SMALL when the text and
// its zero byte do not fit, with an empty text written (when summary holds a byte).
Result DecodeResidentSummary(std::span<const std::uint8_t> raw, std::span<char> summary,
                             Cp936Converter convert = platform::ConvertUcs2ToCp936);

// Always returns 0: fields the text does not hold come out empty.
Result DecodeResidentFaceTexts(std::span<const std::uint8_t> raw, ResidentFaceTexts& out);

// ---------------------------------------------------------------------------------------------
// Foreign permanent-resident ID card

struct ForeignRecordTexts {
  IdText english_name;
  IdText gender;  // as the resident record
  IdText permit_number;
  IdText nationality;  // three-letter code
  IdText chinese_name;
  IdText valid_start;
  IdText valid_end;  // eight digits or "长期"
  IdText birth_date;
  IdText card_version;
  IdText authority_code;
  IdText card_type;
  IdText reserved;
};

struct ForeignFaceTexts {
  IdText english_name;  // "ZHANG, SAN": a space after the first ","; else the name and a space
  IdText gender;        // "未知", "男/M", "女/F", "未说明"; empty for other codes
  IdText permit_number;
  IdText nationality;   // "美国/USA"; empty for a code of no row
  IdText chinese_name;  // up to 8 bytes spread out with spaces ("张 三")
  IdText validity;      // "2015.03.01-2025.03.01", or "2015.03.01-长期"
  IdText birth_date;    // "1985.01.02"
  IdText card_version;
  IdText authority_code;
  IdText card_type;
  IdText reserved;
};

// Returns 0, or kIdTextNotConverted with out untouched.
Result DecodeForeignRecord(std::span<const std::uint8_t> raw, ForeignRecordTexts& out,
                           Cp936Converter convert = platform::ConvertUcs2ToCp936);

// The summary text of a foreign card from its record texts: card type, English name, gender
// name, permit number, nationality code, Chinese name, validity start, validity end, birth date,
// card version, authority code, each followed by "|". Returns 0, or MIREQ_E_BUFFER_TOO_SMALL as
// DecodeResidentSummary.
Result FormatForeignSummary(const ForeignRecordTexts& texts, std::span<char> summary);

// DecodeForeignRecord and FormatForeignSummary in one step.
Result DecodeForeignSummary(std::span<const std::uint8_t> raw, std::span<char> summary,
                            Cp936Converter convert = platform::ConvertUcs2ToCp936);

// Always returns 0.
Result DecodeForeignFaceTexts(std::span<const std::uint8_t> raw, ForeignFaceTexts& out);

// ---------------------------------------------------------------------------------------------
// ID card record

// Clear the record's output fields (IDname to ID_CardTag, appendMsg, headPhotoBase64) and copy
// the decoded values in, each cut to the whole characters that fit its field with a zero byte.
// The fingerprint data and photoPath are not touched: the reads own them.
void StoreResidentRecord(const ResidentRecordTexts& texts, MireqIdCardRecord& record);
void StoreForeignRecord(const ForeignRecordTexts& texts, MireqIdCardRecord& record);

}  // namespace mireq::idcard
