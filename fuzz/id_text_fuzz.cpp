// The ID card text decodings on any 256 bytes of raw card text (and on shorter texts): record,
// summary and face texts of both card kinds, and the copy into the caller's record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "idcard/id_text.h"

namespace {

using namespace mireq;
using namespace mireq::idcard;

void CheckTerminated(const IdText& t) {
  MIREQ_FUZZ_CHECK(std::find(t.begin(), t.end(), '\0') != t.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const auto text = in.Take(kRawCardTextSize);
  const std::vector<std::uint8_t> raw(text.begin(), text.end());

  std::vector<char> summary(selector & 0x40 ? kIdSummarySize : 1 + selector % 64, '#');
  summary.push_back('$');
  const std::span<char> room = std::span(summary).first(summary.size() - 1);
  auto record = std::make_unique<MireqIdCardRecord>();
  std::memset(record.get(), 0x5A, sizeof(*record));

  if (selector & 0x80) {
    ForeignRecordTexts texts;
    if (DecodeForeignRecord(raw, texts) == MIREQ_OK) {
      for (const IdText* t :
           {&texts.english_name, &texts.gender, &texts.permit_number, &texts.nationality,
            &texts.chinese_name, &texts.valid_start, &texts.valid_end, &texts.birth_date,
            &texts.card_version, &texts.authority_code, &texts.card_type, &texts.reserved}) {
        CheckTerminated(*t);
      }
      StoreForeignRecord(texts, *record);
    }
    DecodeForeignSummary(raw, room);
    ForeignFaceTexts face;
    MIREQ_FUZZ_CHECK(DecodeForeignFaceTexts(raw, face) == MIREQ_OK);
    CheckTerminated(face.english_name);
    CheckTerminated(face.chinese_name);
    CheckTerminated(face.validity);
  } else {
    ResidentRecordTexts texts;
    if (DecodeResidentRecord(raw, texts) == MIREQ_OK) {
      for (const IdText* t :
           {&texts.name, &texts.gender, &texts.nation, &texts.birth_date, &texts.address,
            &texts.id_number, &texts.authority, &texts.valid_start, &texts.valid_end,
            &texts.gender_code, &texts.nation_code, &texts.trailing}) {
        CheckTerminated(*t);
      }
      StoreResidentRecord(texts, *record);
    }
    DecodeResidentSummary(raw, room);
    ResidentFaceTexts face;
    MIREQ_FUZZ_CHECK(DecodeResidentFaceTexts(raw, face) == MIREQ_OK);
    CheckTerminated(face.birth);
    CheckTerminated(face.address);
    CheckTerminated(face.validity);
  }
  MIREQ_FUZZ_CHECK(summary.back() == '$');
  MIREQ_FUZZ_CHECK(std::find(room.begin(), room.end(), '\0') != room.end() ||
                   std::all_of(room.begin(), room.end(), [](char c) { return c == '#'; }));
  return 0;
}
