// The TLV tools on card bytes: tag search, DOL entries, card-risk DOLs, the log format, the
// record template walk into the card data, and the GPO data built from a PDOL.
// Input: selector, tag, then the card bytes.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pboc/card_data.h"
#include "pboc/terminal_data.h"
#include "pboc/tlv.h"

namespace {

using namespace mireq::pboc;
using mireq::Bytes;

// An empty part passes whatever its pointer, as it names no bytes; any other part must have both
// ends within whole.
bool Inside(Bytes part, const std::vector<std::uint8_t>& whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

// One selector byte picks the parser, so each input exercises a single branch, and the checks
// there test what the parser leaves behind, not only that it survives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const Tag tag = in.U16();
  const auto rest = in.Rest();
  // A heap block of exactly this size lets AddressSanitizer report a parser that reads even one
  // byte past the end.
  const std::vector<std::uint8_t> bytes(rest.begin(), rest.end());

  switch (selector % 6) {
    case 0: {
      Bytes value;
      if (FindTag(bytes, tag, value) == MIREQ_OK) MIREQ_FUZZ_CHECK(Inside(value, bytes));
      break;
    }
    case 1: {
      std::size_t pos = 0;
      // Bit 7 is free to pick the rules because the remainder still varies: 0x01 and 0x85 (133)
      // both reach this case, plain and card-risk.
      const auto rules = selector & 0x80 ? DolRules::kCardRisk : DolRules::kPlain;
      DolEntry entry;
      while (pos < bytes.size()) {
        const std::size_t before = pos;
        if (ReadDolEntry(bytes, pos, rules, entry) != MIREQ_OK) {
          // A refused entry must leave pos where it was; an accepted one must advance it, or this
          // loop would not end.
          MIREQ_FUZZ_CHECK(pos == before);
          break;
        }
        MIREQ_FUZZ_CHECK(pos > before && pos <= bytes.size());
      }
      break;
    }
    case 2: {
      DolList list;
      const std::size_t half = bytes.size() / 2;
      MIREQ_FUZZ_CHECK(list.size() == 0);
      // Both halves go into one list, so the second parse may start with entries present: 5 bytes
      // split into 2 and 3. A failure there must keep the first half's count.
      for (Bytes part : {Bytes(bytes).first(half), Bytes(bytes).subspan(half)}) {
        const std::size_t before = list.size();
        const mireq::Result r = ParseCardRiskDol(part, list);
        if (r != MIREQ_OK) MIREQ_FUZZ_CHECK(list.size() == before);
        MIREQ_FUZZ_CHECK(list.size() <= kMaxDolPairs);
      }
      break;
    }
    case 3: {
      LogFormat format;
      const mireq::Result r = ParseLogFormat(bytes, format);
      MIREQ_FUZZ_CHECK(format.count <= kMaxLogFormatPairs);
      if (r != MIREQ_OK) MIREQ_FUZZ_CHECK(format.count == 0);
      std::size_t total = 0;
      for (const auto& e : format.pairs()) total += e.length;
      // Reached after a failed parse too, so total_length must also match then.
      MIREQ_FUZZ_CHECK(total == format.total_length);
      break;
    }
    case 4: {
      // Records walked one after another into one card data, as a card information read does.
      CardData card;
      CardDataSink sink(card);
      std::size_t objects = 0;
      mireq::fuzz::Input records(bytes.data(), bytes.size());
      while (!records.empty()) {
        const auto piece = records.LongPiece();
        const std::vector<std::uint8_t> record(piece.begin(), piece.end());
        if (WalkRecordTemplate(record, objects, sink) != MIREQ_OK) break;
      }
      // objects runs on across records, so the limit covers the whole card; the bound tolerates a
      // count one past it.
      MIREQ_FUZZ_CHECK(objects <= kMaxDataObjects + 1);
      MIREQ_FUZZ_CHECK(card.cdol1.size() <= kMaxDolPairs && card.cdol2.size() <= kMaxDolPairs);
      char text[512];
      for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
        TextBuilder out(text);
        card.fields.Render(letter, out);
        MIREQ_FUZZ_CHECK(out.ok());
      }
      break;
    }
    default: {
      GpoData gpo;
      // The fill is a marker: a failed build must leave the first byte as 0x5A.
      gpo.bytes.fill(0x5A);
      const mireq::Result r = BuildGpoData(true, bytes, {2025, 1, 2}, gpo);
      MIREQ_FUZZ_CHECK(gpo.size <= kMaxGpoData);
      if (r != MIREQ_OK) MIREQ_FUZZ_CHECK(gpo.size == 0 && gpo.bytes[0] == 0x5A);
      break;
    }
  }
  return 0;
}
