#include <algorithm>
#include <cstring>

#include "idcard/gbk.h"
#include "idcard/id_text.h"

namespace mireq::idcard {
namespace {

// Copies the whole GBK characters of text that fit field with a zero byte behind them: the
// record's widths are fixed for callers, and a cut character would read as garbage.
template <std::size_t N>
void Put(char (&field)[N], const IdText& text) {
  const std::string_view s = TextOf(text);
  const std::size_t used = GbkPrefixThatFits(s, N - 1);
  std::copy_n(s.data(), used, field);
  field[used] = '\0';
}

// Every output field but the fingerprint data, which only a fingerprint read replaces.
void ClearOutputFields(MireqIdCardRecord& record) {
  std::memset(&record, 0, offsetof(MireqIdCardRecord, fingerprint));
  std::memset(record.appendMsg, 0, sizeof record.appendMsg);
  std::memset(record.headPhotoBase64, 0, sizeof record.headPhotoBase64);
}

}  // namespace

void StoreResidentRecord(const ResidentRecordTexts& t, MireqIdCardRecord& record) {
  ClearOutputFields(record);
  Put(record.IDname, t.name);
  Put(record.gender, t.gender);
  Put(record.nation, t.nation);
  Put(record.birthday, t.birth_date);
  Put(record.address, t.address);
  Put(record.cardID, t.id_number);
  Put(record.issuingOrg, t.authority);
  Put(record.validStart, t.valid_start);
  Put(record.validEnd, t.valid_end);
  Put(record.genderCode, t.gender_code);
  Put(record.nationCode, t.nation_code);
  record.ID_CardTag[0] = 'N';
}

void StoreForeignRecord(const ForeignRecordTexts& t, MireqIdCardRecord& record) {
  ClearOutputFields(record);
  Put(record.IDname, t.chinese_name);
  Put(record.En_name, t.english_name);
  Put(record.gender, t.gender);
  Put(record.nation, t.nationality);
  Put(record.birthday, t.birth_date);
  Put(record.cardID, t.permit_number);
  Put(record.issuingOrg, t.authority_code);
  Put(record.validStart, t.valid_start);
  Put(record.validEnd, t.valid_end);
  Put(record.ID_CardVer, t.card_version);
  Put(record.ID_CardTag, t.card_type);
}

}  // namespace mireq::idcard
