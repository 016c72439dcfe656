// The operations of the financial card application behind the exports: card information,
// ARQC, issuer script and the two logs. Each is written once against a CardPort; the serial and
// HID exports hand in their route's port. Text outputs go to caller buffers of the documented
// sizes with a terminating zero; lengths are the text's character count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_codes.h"
#include "pboc/application.h"
#include "pboc/text_builder.h"
#include "session/card_port.h"

namespace mireq::pboc {

// ---------------------------------------------------------------------------------------------
// Card information

// Output buffer of the card information text, and the longest tag list.
inline constexpr std::size_t kCardInfoSize = 10240;
inline constexpr std::size_t kMaxTagList = 63;

// Reads the data objects named by the letters of tag_list ('A'..'U', repeats allowed) and writes
// one letter field per character in list order. Selects the application (always), runs GET
// PROCESSING OPTIONS and reads records when a record letter is asked for, and fetches the GET
// DATA letters (their failures leave "%c000"). Any other character reads nothing and is written
// as "%c000", like a letter the card did not give. On the serial line the read runs at 115200
// and ends with a beep. The text is written also when selection or record reading failed (the
// fields read until then, the others as "%c000").
// Results: MIREQ_OK; MIREQ_E_INVALID_INPUT for a tag list longer than kMaxTagList (empty text,
// nothing sent); MIREQ_E_OPEN_PORT_FAILED when the serial
// port does not reopen after a speed change (nothing written); MIREQ_E_BUFFER_TOO_SMALL when the
// text would not fit kCardInfoSize (empty text); the failures of selection and record reading.
Result ReadCardInfo(CardPort& port, PbocState& state, std::int32_t timeout_s,
                    std::string_view tag_list, std::span<char> info, std::int32_t& info_length);

// ---------------------------------------------------------------------------------------------
// ARQC

inline constexpr std::size_t kArqcSize = 1024;

// Sends GENERATE AC for an ARQC with the CDOL1 data built from transaction_data (nullptr: -39)
// and writes the field 55 text. Needs an earlier ReadCardInfo with record letters on the same
// powered card (its GET PROCESSING OPTIONS and CDOL1); without a captured CDOL1 the default
// one is used. Results: MIREQ_OK; MIREQ_E_ARQC_INPUT_EMPTY; MIREQ_E_INVALID_INPUT for a malformed
// transaction data text; the failures of BuildCdolData (-38, -11, -52); MIREQ_E_ARQC_FAILED for a
// status word other than 90 00 or an answer too short; MIREQ_E_DATA_NOT_FOUND without tag 80;
// MIREQ_E_BUFFER_TOO_SMALL when the text would not fit kArqcSize; the exchange's failure. The text
// is written only on success.
Result GenerateArqc(CardPort& port, PbocState& state, std::int32_t timeout_s,
                    const char* transaction_data, std::span<char> arqc, std::int32_t& arqc_length);

// ---------------------------------------------------------------------------------------------
// Issuer script

inline constexpr std::size_t kScriptResultSize = 32;
inline constexpr std::size_t kMaxScriptCommands = 8;
// The issuer response is read up to this many bytes (twice as many characters).
inline constexpr std::size_t kMaxIssuerResponse = 1024;
// pTC is never written; its text is measured within this many bytes.
inline constexpr std::size_t kTcSize = 512;

// The issuer's answer, taken apart.
struct IssuerResponse {
  StoredValue authentication;  // the value of 91: ARPC (8 bytes) and ARC
  StoredValue script_id;       // 9F18, when present
  bool has_template = false;   // 72 present
  std::array<StoredValue, kMaxScriptCommands> commands{};
  std::size_t command_count = 0;

  // The bytes after the 8 of the ARPC (none when 91 is shorter).
  Bytes arc() const {
    const Bytes all = authentication.view();
    return all.subspan(std::min<std::size_t>(all.size(), 8));
  }
};

// Reads the issuer response text (Hex text from its first character on the serial route, from
// its fourth on HID; white space at its end and an odd last character are not read).
// Results: MIREQ_OK; MIREQ_E_INVALID_INPUT for another character that is not hexadecimal;
// MIREQ_E_BUFFER_TOO_SMALL for more than kMaxIssuerResponse bytes, more than
// kMaxScriptCommands commands, or a script identifier whose result text would not fit
// kScriptResultSize; MIREQ_E_ARPC_NOT_FOUND without 91; MIREQ_E_SCRIPT_NOT_FOUND for a 72
// template that holds no 86 command.
Result ParseIssuerResponse(std::string_view text, Route route, IssuerResponse& response);

// EXTERNAL AUTHENTICATE with 91, the second GENERATE AC (TC) with the CDOL2 data (8A = the
// ARC), then the script commands, and the issuer script result text: "ARPC0100" when the second
// GENERATE AC failed, "ARPC0101" when it succeeded and there was no command, else "DF3105",
// "20" (all commands answered 90 00) or "1n" (command n failed) and the script identifier in
// Hex text. Results: those of ParseIssuerResponse; MIREQ_E_EXTERNAL_AUTH_FAILED when EXTERNAL
// AUTHENTICATE is answered with neither 90 00, 69 xx nor xx 85; MIREQ_E_ARQC_INPUT_EMPTY;
// MIREQ_E_ARQC_DATA_INCOMPLETE; MIREQ_E_ARQC_FAILED; MIREQ_E_SCRIPT_FAILED; exchange failures. The
// result text is not written for failures before the second GENERATE AC. tc_length (when not
// null) gets the length of the text in tc (never written) when commands were run.
Result ExecuteIssuerScript(CardPort& port, PbocState& state, std::int32_t timeout_s,
                           const char* transaction_data, const char* issuer_response,
                           const char* tc, std::int32_t* tc_length, std::span<char> script_result);

// ---------------------------------------------------------------------------------------------
// Transaction and load logs

enum class LogKind : std::uint8_t { kTransaction, kLoad };

inline constexpr std::size_t kLogInfoSize = 10240;
// READ RECORD numbers are one byte.
inline constexpr std::int32_t kMaxLogRecords = 255;

// The text of one record: entries rendered by position (the last as five decimal digits of
// its first two bytes; the raw-text entry, third from last in the transaction log and second
// from last in the load log, as its bytes with zeros shown as spaces; all others as Hex text),
// then the letter fields P..X of the tags the format holds. record holds the format's bytes
// (the load log's 14-byte prefix already left out).
void RenderLogRecord(const LogFormat& format, LogKind kind, Bytes record, TextBuilder& out);
// Characters RenderLogRecord writes for one record of format.
std::size_t LogRecordTextSize(const LogFormat& format, LogKind kind);

// Reads up to log_count records of the log (fewer when the card has fewer, or when no more
// would fit kLogInfoSize) and writes their texts joined by '|'. Results: MIREQ_OK (an empty text
// when there are no records); MIREQ_E_SELECT_AID_FAILED; the format error -42 / -53 (status word,
// missing tag, malformed format); the length error -44 / -55; exchange failures.
Result ReadLog(CardPort& port, PbocState& state, LogKind kind, std::int32_t timeout_s,
               std::int32_t log_count, std::span<char> info, std::int32_t& info_length);

}  // namespace mireq::pboc
