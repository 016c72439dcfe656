#include "pboc/operations.h"

#include <algorithm>
#include <cstring>

#include "link/frame_codec.h"

namespace mireq::pboc {

namespace {

// A letter FindLetter does not know belongs to neither source, so both tests check for null before
// reading the row.
bool IsRecordLetter(char letter) {
  const LetterInfo* row = FindLetter(letter);
  return row != nullptr && row->source == LetterSource::kRecords;
}

bool IsGetDataLetter(char letter) {
  const LetterInfo* row = FindLetter(letter);
  return row != nullptr && row->source == LetterSource::kGetData;
}

// Writes the text of builder (or an empty text when it overflowed) to out.
Result WriteText(const TextBuilder& builder, std::span<char> out, std::int32_t& length,
                 Result result) {
  // The out buffer must hold the text and its terminator. The callers keep to this by building the
  // text in an array of the documented size for that output.
  if (out.empty()) return MIREQ_E_BUFFER_TOO_SMALL;
  if (!builder.ok()) {
    out[0] = '\0';
    length = 0;
    // An earlier failure outranks the overflow, so the caller still learns why the operation
    // itself failed.
    return result == MIREQ_OK ? MIREQ_E_BUFFER_TOO_SMALL : result;
  }
  const std::string_view text = builder.view();
  std::copy(text.begin(), text.end(), out.begin());
  out[text.size()] = '\0';
  length = static_cast<std::int32_t>(text.size());
  return result;
}

// Passes result through unchanged, so that a caller can clear the output and return the error in
// one statement.
Result EmptyText(std::span<char> out, std::int32_t& length, Result result) {
  if (!out.empty()) out[0] = '\0';
  length = 0;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Card information

Result ReadCardInfo(CardPort& port, PbocState& state, std::int32_t timeout_s,
                    std::string_view tag_list, std::span<char> info, std::int32_t& info_length) {
  if (tag_list.size() > kMaxTagList) return EmptyText(info, info_length, MIREQ_E_INVALID_INPUT);

  bool raised = false;
  if (Result r = port.RaiseLineSpeed(raised); r != MIREQ_OK) return r;

  state.card.fields.Clear();
  state.card.object_count = 0;
  std::array<char, kMaxTagList> record_letters{}, get_data_letters{};
  std::size_t records = 0, get_data = 0;
  for (char c : tag_list) {
    if (IsRecordLetter(c)) record_letters[records++] = c;
    if (IsGetDataLetter(c)) get_data_letters[get_data++] = c;
  }

  Result result = SelectApplication(port, state, timeout_s, true);
  if (result == MIREQ_OK && records > 0) {
    result = GetProcessingOptions(port, state, timeout_s);
    if (result == MIREQ_OK) {
      result = ReadRecords(port, state, timeout_s, {record_letters.data(), records});
    }
  }
  if (result == MIREQ_OK) {
    for (std::size_t i = 0; i < get_data; ++i) {
      const char letter = get_data_letters[i];
      StoredValue value;
      if (GetData(port, timeout_s, FindLetter(letter)->tag, value) == MIREQ_OK) {
        state.card.fields.Store(letter, value.view());
      }
    }
    port.Beep();
  }
  if (raised) {
    if (Result r = port.RestoreLineSpeed(); r != MIREQ_OK) return r;
  }

  std::array<char, kCardInfoSize> text;
  TextBuilder builder(text);
  for (char c : tag_list) state.card.fields.Render(c, builder);
  return WriteText(builder, info, info_length, result);
}

// ---------------------------------------------------------------------------------------------
// ARQC

namespace {

// The state a cryptogram step keeps between its parts.
struct CryptogramStep {
  // Kept after the CDOL data is built, because GenerateArqc takes the field 55 values from the
  // same store.
  TransactionStore store;
  CdolData data;
};

// Fills the store from the caller's text and builds the CDOL data of dol (the default when
// the card gave none).
Result PrepareCdolData(DolList& dol, Bytes default_dol, const char* transaction_data,
                       const std::string_view* authorisation_response, CryptogramStep& step) {
  if (transaction_data == nullptr) return MIREQ_E_ARQC_INPUT_EMPTY;
  if (Result r = step.store.Fill(transaction_data); r != MIREQ_OK) return r;
  // The default list is parsed into the caller's dol, which lives in the card state, so a later
  // call finds it filled and does not parse again.
  if (dol.empty()) {
    if (Result r = ParseCardRiskDol(default_dol, dol); r != MIREQ_OK) return r;
  }
  return BuildCdolData(dol.entries(), step.store, authorisation_response, step.data);
}

}  // namespace

Result GenerateArqc(CardPort& port, PbocState& state, std::int32_t timeout_s,
                    const char* transaction_data, std::span<char> arqc, std::int32_t& arqc_length) {
  CryptogramStep step;
  // Done before the exchange, so bad transaction data is refused without sending GENERATE AC to
  // the card.
  if (Result r = PrepareCdolData(state.card.cdol1, DefaultCdol1(), transaction_data, nullptr, step);
      r != MIREQ_OK) {
    return r;
  }
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  std::size_t length = 0;
  // P1 80 asks the card for an ARQC; the second GENERATE AC of the issuer script uses 40 for a TC.
  const Apdu generate_ac{0x80, 0xAE, 0x80, 0x00, step.data.view(), 0};
  if (Result r = port.Exchange(timeout_s, generate_ac, answer, length); r != MIREQ_OK) return r;
  const Bytes reply(answer.data(), length);
  if (StatusWord(reply) != kSwOk) return MIREQ_E_ARQC_FAILED;
  GenerateAcResult decoded;
  if (Result r = DecodeGenerateAc(AnswerData(reply), decoded); r != MIREQ_OK) return r;

  std::array<char, kArqcSize> text;
  TextBuilder builder(text);
  // Without a GET PROCESSING OPTIONS result the AIP is passed as empty, not as stale or zero
  // bytes.
  const Bytes aip = state.has_aip ? Bytes(state.aip) : Bytes{};
  BuildField55(decoded, step.store, aip, builder);
  // Tested here because WriteText would empty the caller's buffer on overflow, while this
  // operation leaves it untouched on failure.
  if (!builder.ok()) return MIREQ_E_BUFFER_TOO_SMALL;
  return WriteText(builder, arqc, arqc_length, MIREQ_OK);
}

// ---------------------------------------------------------------------------------------------
// Issuer script

namespace {

constexpr Tag kIssuerAuthentication = 0x91;
constexpr Tag kScriptTemplate = 0x72;
constexpr Tag kScriptIdentifier = 0x9F18;
constexpr Tag kScriptCommand = 0x86;
constexpr std::size_t kHidResponseSkip = 3;
// "DF3105" and the two result characters.
constexpr std::size_t kScriptResultHead = 8;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Looser than a plain 90 00 test: 6983 passes by its first byte and 6A85 by its second, while 6300
// is refused. The script goes on after such answers.
bool AcceptedByCard(std::uint16_t sw) {
  return sw == kSwOk || (sw >> 8) == 0x69 || (sw & 0xFF) == 0x85;
}

}  // namespace

Result ParseIssuerResponse(std::string_view text, Route route, IssuerResponse& response) {
  response = IssuerResponse{};
  if (route == Route::kHid) text = text.substr(std::min(text.size(), kHidResponseSkip));
  // White space a host leaves behind the text (a line end, padding) is no data; an odd last
  // character is ignored like the half byte it is.
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  text = text.substr(0, text.size() & ~std::size_t{1});
  // Anything else that is no hexadecimal digit would become some other byte of the ARPC or of a
  // script command: refused.
  if (!std::all_of(text.begin(), text.end(), IsHexDigit)) return MIREQ_E_INVALID_INPUT;
  std::array<std::uint8_t, kMaxIssuerResponse> bytes;
  std::size_t count = 0;
  if (text.size() / 2 > bytes.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  if (frame::DecodeText(frame::TextMode::kHex, text, bytes, count) != MIREQ_OK) {
    return MIREQ_E_BUFFER_TOO_SMALL;
  }
  const Bytes data(bytes.data(), count);

  Bytes authentication;
  if (FindTag(data, kIssuerAuthentication, authentication) != MIREQ_OK) {
    return MIREQ_E_ARPC_NOT_FOUND;
  }
  response.authentication.Set(authentication);

  // The template is looked for outside the 91 object: its ARPC is cryptogram bytes, which hold
  // 72 and a length that fits often enough (one issuer answer in a few hundred) to hide the
  // scripts behind them.
  const std::size_t authentication_end =
      static_cast<std::size_t>(authentication.data() + authentication.size() - data.data());
  const std::size_t authentication_start =
      static_cast<std::size_t>(authentication.data() - data.data()) - 2;
  Bytes script;
  if (FindTag(data.subspan(authentication_end), kScriptTemplate, script) != MIREQ_OK &&
      FindTag(data.first(authentication_start), kScriptTemplate, script) != MIREQ_OK) {
    return MIREQ_OK;
  }
  response.has_template = true;
  std::size_t at = 0;
  Bytes id;
  if (FindTag(script, kScriptIdentifier, id) == MIREQ_OK) {
    // The identifier is the template's first element.
    at = std::min(script.size(), 3 + id.size());
    if (kScriptResultHead + 2 * id.size() >= kScriptResultSize) return MIREQ_E_BUFFER_TOO_SMALL;
    response.script_id.Set(id);
  }
  while (at < script.size()) {
    Bytes command;
    const Bytes rest = script.subspan(at);
    if (FindTag(rest, kScriptCommand, command) != MIREQ_OK) break;  // nothing more to run
    if (response.command_count == kMaxScriptCommands) return MIREQ_E_BUFFER_TOO_SMALL;
    response.commands[response.command_count++].Set(command);
    at = static_cast<std::size_t>(command.data() + command.size() - script.data());
  }
  if (response.command_count == 0) return MIREQ_E_SCRIPT_NOT_FOUND;
  return MIREQ_OK;
}

Result ExecuteIssuerScript(CardPort& port, PbocState& state, std::int32_t timeout_s,
                           const char* transaction_data, const char* issuer_response,
                           const char* tc, std::int32_t* tc_length, std::span<char> script_result) {
  IssuerResponse response;
  if (Result r = ParseIssuerResponse(issuer_response == nullptr ? "" : issuer_response,
                                     port.TextConventions(), response);
      r != MIREQ_OK) {
    return r;
  }

  // Shared by all exchanges below; each one overwrites it, so a status word must be checked before
  // the next command is sent.
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  std::size_t length = 0;
  const Apdu external_authenticate{0x00, 0x82, 0x00, 0x00, response.authentication.view(), 0};
  if (Result r = port.Exchange(timeout_s, external_authenticate, answer, length); r != MIREQ_OK) {
    return r;
  }
  if (!AcceptedByCard(StatusWord({answer.data(), length}))) return MIREQ_E_EXTERNAL_AUTH_FAILED;

  std::array<char, kScriptResultSize> text;
  TextBuilder builder(text);

  // Second GENERATE AC: a transaction certificate, with the ARC as 8A.
  std::array<char, 2 * kMaxValueLength + 1> arc_buffer;
  // The view taken from this text points into arc_buffer, which has to live until the CDOL data is
  // built.
  TextBuilder arc_text(arc_buffer);
  arc_text.AppendHex(response.arc());
  const std::string_view arc = arc_text.view();
  CryptogramStep step;
  // Runs after EXTERNAL AUTHENTICATE, so bad transaction data is found only now and is reported as
  // ARPC0100, like a refused cryptogram.
  Result result = PrepareCdolData(state.card.cdol2, DefaultCdol2(), transaction_data, &arc, step);
  if (result == MIREQ_OK) {
    const Apdu generate_ac{0x80, 0xAE, 0x40, 0x00, step.data.view(), 0};
    result = port.Exchange(timeout_s, generate_ac, answer, length);
    if (result == MIREQ_OK && StatusWord({answer.data(), length}) != kSwOk) {
      result = MIREQ_E_ARQC_FAILED;
    }
  }
  if (result != MIREQ_OK) {
    builder.Append("ARPC0100");
    std::int32_t unused = 0;
    // The result of writing is dropped on purpose: the caller must get the cryptogram's failure.
    WriteText(builder, script_result, unused, MIREQ_OK);
    return result;
  }
  if (!response.has_template) {
    builder.Append("ARPC0101");
    std::int32_t unused = 0;
    return WriteText(builder, script_result, unused, MIREQ_OK);
  }

  if (tc_length != nullptr) {
    *tc_length = tc == nullptr ? 0 : static_cast<std::int32_t>(strnlen(tc, kTcSize - 1));
  }
  // Starts as success and is changed only by the first command that fails.
  char outcome[2] = {'2', '0'};
  for (std::size_t i = 0; i < response.command_count; ++i) {
    const Bytes command = response.commands[i].view();
    // A command the exchange cannot carry (not a whole APDU) fails like one the card refuses.
    const Result r = port.ExchangeRaw(timeout_s, command, answer, length);
    if (r != MIREQ_OK || StatusWord({answer.data(), length}) != kSwOk) {
      outcome[0] = '1';
      // One digit is enough, as there are at most eight commands: index 0 gives "11", index 7
      // gives "18".
      outcome[1] = static_cast<char>('1' + i);
      result = MIREQ_E_SCRIPT_FAILED;
      // Later commands are not sent after a failure; those already run are not undone.
      break;
    }
  }
  // Written on success and on script failure. If the second command fails and the identifier is 01
  // 02 03 04, the text is "DF31051201020304".
  builder.Append("DF3105");
  builder.Append(std::string_view(outcome, 2));
  builder.AppendHex(response.script_id.view());
  std::int32_t unused = 0;
  return WriteText(builder, script_result, unused, result);
}

// ---------------------------------------------------------------------------------------------
// Logs

namespace {

struct LogKindInfo {
  Tag format_tag;
  // Bytes in front of the formatted part of each record; they count in the length check and are
  // cut off before rendering.
  std::size_t record_prefix;
  std::size_t raw_from_end;  // position of the raw-text entry, counted from the last (1)
  Result format_error;
  Result length_error;
};

constexpr LogKindInfo kTransactionLog{0x9F4F, 0, 3, MIREQ_E_DETAIL_FORMAT_FAILED,
                                      MIREQ_E_DETAIL_RECORD_LENGTH};
constexpr LogKindInfo kLoadLog{0xDF4F, 14, 2, MIREQ_E_LOAD_LOG_FORMAT_FAILED,
                               MIREQ_E_LOAD_LOG_RECORD_LENGTH};
constexpr std::uint8_t kLoadLogSfi = 12;

const LogKindInfo& Info(LogKind kind) {
  return kind == LogKind::kTransaction ? kTransactionLog : kLoadLog;
}

// Output letters in their order, by tag.
constexpr struct {
  // The row order is the output order, whatever the card's format order. A tag not listed here is
  // not printed, but its length still moves the offsets of later entries.
  char letter;
  Tag tag;
} kLogLetters[] = {
    {'P', 0x9F02}, {'Q', 0x9F03}, {'R', 0x5F2A}, {'S', 0x9A},   {'T', 0x9C},
    {'U', 0x9F21}, {'V', 0x9F1A}, {'W', 0x9F4E}, {'X', 0x9F36},
};

enum class EntryForm { kHex, kRaw, kNumber };

// In a format of ten entries, index 9 is the number, and the raw text is index 7 for the
// transaction log or 8 for the load log. A format too short for the raw position has none.
EntryForm FormAt(const LogFormat& format, LogKind kind, std::size_t index) {
  if (index + 1 == format.count) return EntryForm::kNumber;
  if (index + Info(kind).raw_from_end == format.count) return EntryForm::kRaw;
  return EntryForm::kHex;
}

// Must agree with RenderEntry for each form, because both the field header and the limit on
// records read rely on it.
std::size_t RenderedSize(EntryForm form, std::size_t length) {
  switch (form) {
    case EntryForm::kNumber:
      return 5;
    case EntryForm::kRaw:
      return length;
    case EntryForm::kHex:
      break;
  }
  return 2 * length;
}

void RenderEntry(EntryForm form, Bytes value, TextBuilder& out) {
  switch (form) {
    case EntryForm::kNumber: {
      unsigned number = 0;
      // At most two bytes are used, so the number stays within 65535 and five digits: 01 2C gives
      // 300, shown as 00300.
      for (std::size_t i = 0; i < std::min<std::size_t>(value.size(), 2); ++i) {
        number = number << 8 | value[i];
      }
      out.AppendDecimal(number, 5);
      break;
    }
    case EntryForm::kRaw:
      // A zero byte would end the text early for a reader of C strings; a space keeps the
      // character count the same.
      for (std::uint8_t b : value) out.Append(b == 0 ? ' ' : static_cast<char>(b));
      break;
    case EntryForm::kHex:
      out.AppendHex(value);
      break;
  }
}

// The entry of the format with tag (the first one), or format.count.
std::size_t EntryIndex(const LogFormat& format, Tag tag) {
  for (std::size_t i = 0; i < format.count; ++i) {
    if (format.entries[i].tag == tag) return i;
  }
  return format.count;
}

}  // namespace

void RenderLogRecord(const LogFormat& format, LogKind kind, Bytes record, TextBuilder& out) {
  for (const auto& [letter, tag] : kLogLetters) {
    const std::size_t index = EntryIndex(format, tag);
    if (index == format.count) continue;
    std::size_t offset = 0;
    // Entries lie back to back in format order. With lengths 3, 3 and 6, the third entry starts at
    // byte 6.
    for (std::size_t i = 0; i < index; ++i) offset += format.entries[i].length;
    const std::size_t length = format.entries[index].length;
    // An entry reaching past the end of the record is left out, so the subspan below stays in
    // range.
    if (offset + length > record.size()) continue;
    const EntryForm form = FormAt(format, kind, index);
    // The count says how many characters the rendering gives, whatever the entry's position.
    out.AppendHeader(letter, RenderedSize(form, length));
    RenderEntry(form, record.subspan(offset, length), out);
  }
}

std::size_t LogRecordTextSize(const LogFormat& format, LogKind kind) {
  std::size_t size = 0;
  for (const auto& row : kLogLetters) {
    const std::size_t index = EntryIndex(format, row.tag);
    if (index == format.count) continue;
    // Four characters are the field's header. A 6-byte entry in Hex text takes 4 + 12 = 16.
    size += 4 + RenderedSize(FormAt(format, kind, index), format.entries[index].length);
  }
  return size;
}

Result ReadLog(CardPort& port, PbocState& state, LogKind kind, std::int32_t timeout_s,
               std::int32_t log_count, std::span<char> info, std::int32_t& info_length) {
  const LogKindInfo& which = Info(kind);
  if (Result r = SelectApplication(port, state, timeout_s, false); r != MIREQ_OK) return r;

  StoredValue format_value;
  Result r = GetData(port, timeout_s, which.format_tag, format_value);
  // These two results mean the card offers no log format, so they become the log's own error; link
  // failures pass through as they are.
  if (r == MIREQ_E_APDU_NOT_SUPPORTED || r == MIREQ_E_DATA_NOT_FOUND) return which.format_error;
  if (r != MIREQ_OK) return r;
  LogFormat format;
  if (ParseLogFormat(format_value.view(), format) != MIREQ_OK) return which.format_error;

  // Read no more records than the output can hold: each takes a known number of characters.
  const std::size_t group = LogRecordTextSize(format, kind) + 1;  // and its '|'
  // Capped at 255 before the cast. With a group of 1024, ten records fit: the last has no '|',
  // which leaves one character for the terminating zero. The added separator also keeps group from
  // being zero.
  const auto fit = static_cast<std::int32_t>(std::min<std::size_t>(kLogInfoSize / group, 255));
  // A log_count of zero or less skips the loop and gives an empty text with MIREQ_OK.
  const std::int32_t count = std::min({log_count, kMaxLogRecords, fit});

  const std::uint8_t sfi = kind == LogKind::kTransaction ? state.log_sfi : kLoadLogSfi;
  std::array<char, kLogInfoSize> text;
  TextBuilder builder(text);
  std::array<std::uint8_t, kMaxCardAnswer> answer;
  for (std::int32_t n = 1; n <= count; ++n) {
    std::size_t length = 0;
    // P1 is the record number. P2 holds the SFI in its upper five bits, and 4 says that P1 is a
    // number: SFI 12 gives 64 hex.
    const Apdu read{
        0x00, 0xB2, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(sfi << 3 | 0x04),
        {},   0};
    // Records already rendered are discarded here, as info is written only after the loop.
    if (Result e = port.Exchange(timeout_s, read, answer, length); e != MIREQ_OK) return e;
    const Bytes reply(answer.data(), length);
    if (StatusWord(reply) != kSwOk) break;  // the log has no more records
    // The 2 is the status word. A load log format of 30 bytes needs an answer of 30 + 14 + 2 = 46.
    // The exact match also makes cutting off the prefix valid.
    if (length != format.total_length + which.record_prefix + 2) return which.length_error;
    if (n > 1) builder.Append('|');
    RenderLogRecord(format, kind, AnswerData(reply).subspan(which.record_prefix), builder);
  }
  return WriteText(builder, info, info_length, MIREQ_OK);
}

}  // namespace mireq::pboc
