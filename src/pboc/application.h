// The first half of a transaction on a powered financial card: application selection with the
// FCI analysis, GET PROCESSING OPTIONS, the record reading driven by the AFL, GET DATA. They
// leave their results in the application's work areas (PbocState), which the card information
// read, the cryptogram and the script steps build on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result_codes.h"
#include "pboc/card_data.h"
#include "pboc/terminal_data.h"
#include "pboc/tlv.h"
#include "pboc/transaction_data.h"
#include "platform/local_date.h"
#include "session/card_port.h"

namespace mireq::pboc {

// The application runs over the reader's card channel.
using session::AnswerData;
using session::Apdu;
using session::CardPort;
using session::kMaxCardAnswer;
using session::kSwOk;
using session::StatusWord;

// The UnionPay application, selected as a partial name.
inline constexpr std::array<std::uint8_t, 5> kApplicationId = {0xA0, 0x00, 0x00, 0x03, 0x33};
// Transaction log file until an FCI names another one (9F4D).
inline constexpr std::uint8_t kDefaultLogSfi = 11;

struct AflEntry {
  std::uint8_t sfi_byte = 0;  // SFI x 8
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  std::uint8_t offline_records = 0;
};
// A one-byte length holds at most 63 four-byte entries after the AIP.
inline constexpr std::size_t kMaxAflEntries = 63;

// The answers of the successful READ RECORD commands of one reading.
inline constexpr std::size_t kMaxStoredRecords = 20;
inline constexpr std::size_t kMaxRecordLength = 520;

struct StoredRecord {
  std::uint8_t sfi = 0;
  std::uint8_t record = 0;
  std::size_t length = 0;
  std::array<std::uint8_t, kMaxRecordLength> bytes{};
};

struct RecordStore {
  std::array<StoredRecord, kMaxStoredRecords> records{};
  std::size_t count = 0;
};

// The process-wide work areas of the financial card application.
struct PbocState {
  // Selection.
  std::uint16_t select_status = 0;
  bool has_pdol = false;
  StoredValue pdol;
  std::uint8_t log_sfi = kDefaultLogSfi;  // kept across cards until an FCI names another
  GpoData gpo_data;

  // Processing options.
  std::array<std::uint8_t, 2> aip{};
  bool has_aip = false;
  std::array<AflEntry, kMaxAflEntries> afl{};
  std::size_t afl_count = 0;

  RecordStore records;
  CardData card;

  // The transaction date source (the local date; fixed in tests).
  platform::Calendar* calendar = &platform::SystemCalendar();

  // Forgets what a card's records left (a card powered on over HID starts afresh).
  void ForgetCardRiskData() {
    card.ClearRiskData();
    card.object_count = 0;
  }
};

// The one instance of the process.
PbocState& ProcessPbocState();

// SELECT 00 A4 04 00 05 A0 00 00 03 33. With analysis: records the status word (also as the
// letter field 'U'), reads the FCI (6F, 84, A5, 50 required; 9F38 the PDOL; BF0C/9F4D the log
// file) and prepares the GPO data. Without analysis only the status word is judged.
// MIREQ_OK; MIREQ_E_SELECT_AID_FAILED for a status word other than 90 00; MIREQ_E_DATA_NOT_FOUND
// for a missing required FCI tag; the GPO data failures of BuildGpoData; the exchange's failure.
Result SelectApplication(CardPort& port, PbocState& state, std::int32_t timeout_s,
                         bool analyse_fci);

// GET PROCESSING OPTIONS with the prepared data; leaves the AIP and the AFL.
// MIREQ_OK; MIREQ_E_GPO_FAILED for a status word other than 90 00; MIREQ_E_DATA_NOT_FOUND without
// tag 80 (a format 2 answer) or with a value shorter than the AIP; the exchange's failure.
Result GetProcessingOptions(CardPort& port, PbocState& state, std::int32_t timeout_s);

// Reads the records the AFL names, in order, walking each into the card data, and stops as soon
// as every letter of record_letters has its field and both CDOL1 and CDOL2 were captured. A
// record whose reply fails its frame check (-22) is skipped.
// MIREQ_OK (also when letters are still missing after the last record); MIREQ_E_APDU_NOT_SUPPORTED
// for a status word other than 90 00; MIREQ_E_BUFFER_TOO_SMALL for more than kMaxStoredRecords
// records or data objects; the walk's failure; the exchange's failure.
Result ReadRecords(CardPort& port, PbocState& state, std::int32_t timeout_s,
                   std::string_view record_letters);

// GET DATA 80 CA for a one- or two-byte tag; value gets the tag's value.
// MIREQ_OK; MIREQ_E_APDU_NOT_SUPPORTED for a status word other than 90 00; MIREQ_E_DATA_NOT_FOUND
// when the answer holds no such tag; the exchange's failure.
Result GetData(CardPort& port, std::int32_t timeout_s, Tag tag, StoredValue& value);

// P2 of READ RECORD for a file whose AFL byte (SFI x 8) is sfi_byte.
constexpr std::uint8_t ReadRecordP2(std::uint8_t sfi_byte) {
  return static_cast<std::uint8_t>((sfi_byte & 0xF8) | 0x04);
}

}  // namespace mireq::pboc
