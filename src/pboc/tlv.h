// TLV tools of the financial card application: the tag search, the data object list (DOL)
// readers and the record template walk.
//
// PBOC cards answer with simple, well-ordered BER-TLV, so these tools do not build a tree: the
// search scans for a tag's bytes and the walkers step through a list of objects. Every one of
// them checks what remains of its input before each read; a length that points past the end is
// a format error, never a read past the buffer. Nothing here allocates or keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "core/result_codes.h"

namespace mireq::pboc {

// A tag of one or two bytes as a number: t, or t1 * 256 + t2. Three-byte tags do not occur in
// the objects this application reads.
using Tag = std::uint16_t;

// A first tag byte whose five low bits are all set announces a second byte.
constexpr bool HasSecondTagByte(std::uint8_t first) {
  return (first & 0x1F) == 0x1F;
}
// Bytes the tag takes on the wire (a value above 0xFF is a two-byte tag).
constexpr std::size_t TagSize(Tag tag) {
  return tag > 0xFF ? 2 : 1;
}

// The BER prefix of a one-byte length above 127.
inline constexpr std::uint8_t kLongLengthPrefix = 0x81;

// ---------------------------------------------------------------------------------------------
// Tag search

// Finds the first offset in data where the tag's bytes occur and whose following length byte
// and value fit in data; value then views those value bytes inside data. The search does not
// follow the TLV structure: it also finds a tag's bytes inside another object's value, so callers
// search from the outside in (template first, then inside its value). The length is the single
// byte after the tag. An occurrence whose length points past the end of data is passed over (its
// bytes were part of something else, or the answer is cut short).
// MIREQ_OK, or MIREQ_E_DATA_NOT_FOUND.
Result FindTag(Bytes data, Tag tag, Bytes& value);

// ---------------------------------------------------------------------------------------------
// Data object lists

struct DolEntry {
  Tag tag = 0;
  std::uint8_t length = 0;

  friend bool operator==(const DolEntry&, const DolEntry&) = default;
};

// How a list's entries are read.
enum class DolRules : std::uint8_t {
  kPlain,     // tag, length byte (PDOL, log format)
  kCardRisk,  // tag, optional 0x81, length byte; 0xFF is refused (CDOL1, CDOL2, records)
};

// Reads the tag at pos and moves pos past it. MIREQ_E_RECORD_FORMAT_WRONG when the tag (or its
// second byte) lies past the end.
Result ReadTag(Bytes data, std::size_t& pos, Tag& tag);

// Reads the DOL entry at pos and moves pos past it. MIREQ_E_RECORD_FORMAT_WRONG when the entry runs
// past the end of dol, or under kCardRisk when its length byte is 0xFF. pos is left unchanged
// on failure.
Result ReadDolEntry(Bytes dol, std::size_t& pos, DolRules rules, DolEntry& entry);

// CDOL1 and CDOL2 as the card gave them: at most 20 pairs.
inline constexpr std::size_t kMaxDolPairs = 20;

class DolList {
 public:
  void Clear() { count_ = 0; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::span<const DolEntry> entries() const { return {entries_.data(), count_}; }
  // MIREQ_E_BUFFER_TOO_SMALL when the list already holds kMaxDolPairs pairs.
  Result Append(DolEntry entry);

 private:
  std::array<DolEntry, kMaxDolPairs> entries_{};
  std::size_t count_ = 0;
};

// Appends the pairs of a card-risk DOL (kCardRisk rules) to list. MIREQ_OK;
// MIREQ_E_RECORD_FORMAT_WRONG for an entry cut short or a length byte 0xFF;
// MIREQ_E_BUFFER_TOO_SMALL when the pairs would take the list past kMaxDolPairs. On failure the
// list is left as it was.
Result ParseCardRiskDol(Bytes dol, DolList& list);

// The log format of the transaction and load logs: at most 15 pairs and the sum of their
// lengths (the size of one log record).
inline constexpr std::size_t kMaxLogFormatPairs = 15;

struct LogFormat {
  std::array<DolEntry, kMaxLogFormatPairs> entries{};
  std::size_t count = 0;
  std::size_t total_length = 0;

  std::span<const DolEntry> pairs() const { return {entries.data(), count}; }
};

// Parses a log-format value (kPlain rules) into format, replacing what it held.
// MIREQ_OK; MIREQ_E_RECORD_FORMAT_WRONG for an entry cut short; MIREQ_E_BUFFER_TOO_SMALL for more
// than kMaxLogFormatPairs pairs. On failure format is empty.
Result ParseLogFormat(Bytes value, LogFormat& format);

// ---------------------------------------------------------------------------------------------
// Record template walk

// Receives the data objects of a record, one call per object, in record order.
class DataObjectSink {
 public:
  virtual ~DataObjectSink() = default;
  virtual Result Take(Tag tag, Bytes value) = 0;
};

// Data objects one card information read takes from all its records together.
inline constexpr std::size_t kMaxDataObjects = 255;

// The template tag of READ RECORD answers.
inline constexpr std::uint8_t kRecordTemplate = 0x70;

// Walks a record template 70 L <objects> (L may be 81 L) and hands each object of its content
// to sink; constructed objects are handed over whole. object_count counts the objects taken so
// far in this card information read: the object that would be number kMaxDataObjects + 1 is
// handed over and then the walk ends with MIREQ_E_BUFFER_TOO_SMALL.
// Results: MIREQ_OK (also for an empty template); MIREQ_E_RECORD_FORMAT_WRONG when the record does
// not start with 70, a length points past the end of the template or of the record, or an object's
// length byte is 0xFF; otherwise the first failure sink returns, which ends the walk. Bytes after
// the template are not looked at.
Result WalkRecordTemplate(Bytes record, std::size_t& object_count, DataObjectSink& sink);

}  // namespace mireq::pboc
