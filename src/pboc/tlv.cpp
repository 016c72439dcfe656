/*
 * Finds and steps through tag-length-value bytes from the card. ReadTag and ReadLength are the
 * shared steps: ReadDolEntry joins them for one list entry, and ParseCardRiskDol and
 * ParseLogFormat repeat that until the input is used up. WalkRecordTemplate takes the same two
 * steps, but also slices out the value that follows and passes it to the sink. FindTag stands
 * apart and compares tag bytes at every offset.
 */
#include "pboc/tlv.h"

namespace mireq::pboc {

namespace {

// Length bytes of one value: 0xFF marks an entry the card-risk rules refuse.
constexpr std::uint8_t kRefusedLength = 0xFF;

// The caller must keep i inside data; only the second tag byte is checked against the end here.
bool TagAt(Bytes data, std::size_t i, Tag tag) {
  if (TagSize(tag) == 1) return data[i] == tag;
  return i + 1 < data.size() && data[i] == (tag >> 8) && data[i + 1] == (tag & 0xFF);
}

// Reads an object's length byte at pos (after an optional 0x81 when allowed).
Result ReadLength(Bytes data, std::size_t& pos, bool allow_long_form, std::uint8_t& length) {
  if (pos >= data.size()) return MIREQ_E_RECORD_FORMAT_WRONG;
  // With the long form allowed, 81 90 gives 0x90 (144), and so does a bare 90. Without it, 81 is
  // itself the length, 129.
  if (allow_long_form && data[pos] == kLongLengthPrefix) {
    ++pos;
    if (pos >= data.size()) return MIREQ_E_RECORD_FORMAT_WRONG;
  }
  length = data[pos++];
  return MIREQ_OK;
}

}  // namespace

Result FindTag(Bytes data, Tag tag, Bytes& value) {
  const std::size_t tag_size = TagSize(tag);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!TagAt(data, i, tag)) continue;
    const std::size_t length_at = i + tag_size;
    if (length_at >= data.size()) continue;
    const std::size_t length = data[length_at];
    // length_at is below data.size() here, so the subtraction cannot wrap. A misfit moves the scan
    // on by one byte, since a later occurrence may still fit.
    if (length > data.size() - length_at - 1) continue;
    value = data.subspan(length_at + 1, length);
    return MIREQ_OK;
  }
  return MIREQ_E_DATA_NOT_FOUND;
}

Result ReadTag(Bytes data, std::size_t& pos, Tag& tag) {
  if (pos >= data.size()) return MIREQ_E_RECORD_FORMAT_WRONG;
  const std::uint8_t first = data[pos];
  if (!HasSecondTagByte(first)) {
    tag = first;
    pos += 1;
    return MIREQ_OK;
  }
  if (pos + 1 >= data.size()) return MIREQ_E_RECORD_FORMAT_WRONG;
  tag = static_cast<Tag>(first << 8 | data[pos + 1]);
  pos += 2;
  return MIREQ_OK;
}

Result ReadDolEntry(Bytes dol, std::size_t& pos, DolRules rules, DolEntry& entry) {
  // Reading through a copy of the position is what leaves pos unchanged when the tag is readable
  // but its length is not.
  std::size_t at = pos;
  Tag tag = 0;
  std::uint8_t length = 0;
  const bool card_risk = rules == DolRules::kCardRisk;
  if (Result r = ReadTag(dol, at, tag); r != MIREQ_OK) return r;
  if (Result r = ReadLength(dol, at, card_risk, length); r != MIREQ_OK) return r;
  if (card_risk && length == kRefusedLength) return MIREQ_E_RECORD_FORMAT_WRONG;
  entry = {tag, length};
  pos = at;
  return MIREQ_OK;
}

Result DolList::Append(DolEntry entry) {
  if (count_ == entries_.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  entries_[count_++] = entry;
  return MIREQ_OK;
}

Result ParseCardRiskDol(Bytes dol, DolList& list) {
  // The list may already hold pairs from an earlier call. The copy lets a failure halfway drop
  // only the pairs added here.
  const DolList before = list;
  std::size_t pos = 0;
  while (pos < dol.size()) {
    DolEntry entry;
    Result r = ReadDolEntry(dol, pos, DolRules::kCardRisk, entry);
    if (r == MIREQ_OK) r = list.Append(entry);
    if (r != MIREQ_OK) {
      list = before;
      return r;
    }
  }
  return MIREQ_OK;
}

Result ParseLogFormat(Bytes value, LogFormat& format) {
  format = LogFormat{};
  std::size_t pos = 0;
  while (pos < value.size()) {
    DolEntry entry;
    Result r = ReadDolEntry(value, pos, DolRules::kPlain, entry);
    // Checked after the read, so a sixteenth entry that is cut short reports a format error, not a
    // full table.
    if (r == MIREQ_OK && format.count == format.entries.size()) r = MIREQ_E_BUFFER_TOO_SMALL;
    if (r != MIREQ_OK) {
      format = LogFormat{};
      return r;
    }
    format.entries[format.count++] = entry;
    format.total_length += entry.length;
  }
  return MIREQ_OK;
}

Result WalkRecordTemplate(Bytes record, std::size_t& object_count, DataObjectSink& sink) {
  if (record.empty() || record[0] != kRecordTemplate) return MIREQ_E_RECORD_FORMAT_WRONG;
  std::size_t pos = 1;
  std::uint8_t template_length = 0;
  if (Result r = ReadLength(record, pos, true, template_length); r != MIREQ_OK) return r;
  if (template_length > record.size() - pos) return MIREQ_E_RECORD_FORMAT_WRONG;
  // From here on, offsets are relative to the template's content, so an object cannot reach into
  // bytes that follow the template in the record.
  const Bytes content = record.subspan(pos, template_length);

  std::size_t at = 0;
  while (at < content.size()) {
    Tag tag = 0;
    std::uint8_t length = 0;
    if (Result r = ReadTag(content, at, tag); r != MIREQ_OK) return r;
    if (Result r = ReadLength(content, at, true, length); r != MIREQ_OK) return r;
    if (length == kRefusedLength || length > content.size() - at)
      return MIREQ_E_RECORD_FORMAT_WRONG;
    const Bytes value = content.subspan(at, length);
    at += length;

    // Counted before the sink sees it, so an object the sink refuses is still included in the
    // caller's running total.
    ++object_count;
    if (Result r = sink.Take(tag, value); r != MIREQ_OK) return r;
    if (object_count > kMaxDataObjects) return MIREQ_E_BUFFER_TOO_SMALL;
  }
  return MIREQ_OK;
}

}  // namespace mireq::pboc
