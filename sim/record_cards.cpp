#include "sim/record_cards.h"

#include "sscard/record_layout.h"

namespace mireq::sim {
namespace {

using sscard::kFileEf05;
using sscard::kFileEf06;

Bytes Sw(std::uint16_t sw) {
  return Answer(sw);
}

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

template <std::size_t N>
Bytes Name(const std::array<std::uint8_t, N>& name) {
  return Bytes(name.begin(), name.end());
}

}  // namespace

Bytes RecordCard::Process(const Apdu& apdu) {
  if (apdu.ins == 0xA4) return Select(apdu.p1, apdu.data);
  if (apdu.ins == 0xB2) return ReadRecord(apdu.p1);
  return Sw(kSwInsNotSupported);
}

Bytes RecordCard::Select(std::uint8_t p1, std::span<const std::uint8_t> data) {
  const Bytes key(data.begin(), data.end());
  if (refused_.contains(key)) return Sw(kSwNotFound);
  switch (p1) {
    case 0x00:  // by identifier: the master file
      if (!master_file_ || key != Bytes{0x3F, 0x00}) return Sw(kSwNotFound);
      directory_.reset();
      current_.reset();
      return Sw(kSwOk);
    case 0x04:  // a directory by name
      if (!directories_.contains(key)) return Sw(kSwNotFound);
      directory_ = key;
      current_.reset();
      return Sw(kSwOk);
    case 0x02: {  // an elementary file of the current directory
      if (key.size() != 2 || !directory_) return Sw(kSwNotFound);
      const std::pair file{*directory_, static_cast<std::uint16_t>(key[0] << 8 | key[1])};
      if (!files_.contains(file)) return Sw(kSwNotFound);
      current_ = file;
      return Sw(kSwOk);
    }
    default:
      return Sw(kSwWrongP1P2);
  }
}

Bytes RecordCard::ReadRecord(std::uint8_t record) {
  if (!current_) return Sw(kSwNoCurrentEf);
  const auto& records = files_[*current_];
  const auto it = records.find(record);
  if (it == records.end()) return Sw(kSwRecordNotFound);
  Bytes answer = {record, static_cast<std::uint8_t>(it->second.size())};
  answer.insert(answer.end(), it->second.begin(), it->second.end());
  answer.push_back(0x90);
  answer.push_back(0x00);
  return answer;
}

namespace {

using sscard::RecordOf;

void AddSocialSecurity(RecordCard& card, const SocialSecurityVariant& variant) {
  const Bytes name = Name(sscard::kSocialSecurityApplication);
  card.AddDirectory(name);
  if (variant.refuse_application) card.RefuseSelection(name);
  // EF05: card data
  constexpr const sscard::FileLayout& ef05 = sscard::kSocialSecurityEf05;
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_IdCode"),
                 Bytes{0x11, 0x00, 0x00, 0xD1, 0x56, 0x00, 0x00, 0x05, 0x01, 0x00, 0x01, 0x23, 0x45,
                       0x67, 0x89, 0xAB});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Type"), Bytes{0x31});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Standard_Ver"),
                 Bytes{0x32, 0x2E, 0x30, 0x30});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Org_Code"),
                 Bytes{0x11, 0x00, 0x00, 0x00});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Start_Date"),
                 Bytes{0x20, 0x20, 0x03, 0x15});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Indate"), Bytes{0x20, 0x30, 0x03, 0x15});
  card.SetRecord(name, kFileEf05, RecordOf(ef05, "SSC_Card_Num"), Text("A12345678"));
  // EF06: holder data
  constexpr const sscard::FileLayout& ef06 = sscard::kSocialSecurityEf06;
  card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Social_Security_Num"),
                 Text("110101199001011234"));
  Bytes name30 = kGbkZhangSan;
  name30.resize(30, 0x00);
  if (!variant.without_name) card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Name"), name30);
  if (!variant.without_extended_name) {
    card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Extend_Name"), Text("ZHANG SAN"));
  }
  card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Gender"), Text("1"));
  card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Nation"), Bytes{0x01});
  card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Birth_Addr"), Bytes{0x11, 0x01, 0x01});
  card.SetRecord(name, kFileEf06, RecordOf(ef06, "SSC_Birth_Date"), Bytes{0x19, 0x90, 0x01, 0x01});
}

void AddHealth(RecordCard& card, const HealthVariant& variant) {
  card.SetMasterFile(true);
  const Bytes directory = Name(sscard::kHealthDirectory);
  card.AddDirectory(directory);
  if (variant.refuse_directory) card.RefuseSelection(directory);
  constexpr const sscard::FileLayout& ef05 = sscard::kHealthEf05;
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Type"), Bytes{0x01});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Standard_Ver"), Bytes{0x01, 0x00});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Org_Name"), kGbkHealthCommission);
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Org_Code"),
                 Bytes{0x11, 0x00, 0x00, 0x00, 0x12, 0x34});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Org_GER"),
                 Bytes{0xA5, 0x5A, 0x01, 0x02});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Start_Date"),
                 Bytes{0x20, 0x21, 0x06, 0x30});
  // A valid-until date the module does not read: no record of the read fills its slot.
  card.SetRecord(directory, kFileEf05, 0x07, Bytes{0x20, 0x31, 0x06, 0x30});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_Num"), Text("H110101199001011234"));
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_SafeNum"),
                 Bytes{0x00, 0x00, 0x12, 0x34});
  card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_ChipNum"), Text("WS2021000000001"));
  if (!variant.without_city_number) {
    card.SetRecord(directory, kFileEf05, RecordOf(ef05, "HtCard_CityNum"), Bytes{0x11, 0x01, 0x00});
  }
}

}  // namespace

std::shared_ptr<RecordCard> MakeSocialSecurityCard(const SocialSecurityVariant& variant) {
  auto card = std::make_shared<RecordCard>(
      Bytes{0x3B, 0x6C, 0x00, 0x00, 0x86, 0x38, 0x43, 0x53, 0x53, 0x43});
  AddSocialSecurity(*card, variant);
  return card;
}

std::shared_ptr<RecordCard> MakeHealthCard(const HealthVariant& variant) {
  auto card = std::make_shared<RecordCard>(
      Bytes{0x3B, 0x68, 0x00, 0x00, 0x57, 0x53, 0x48, 0x43, 0x30, 0x31});
  AddHealth(*card, variant);
  return card;
}

std::shared_ptr<RecordCard> MakeSocialSecurityAndHealthCard() {
  auto card = std::make_shared<RecordCard>(
      Bytes{0x3B, 0x6C, 0x00, 0x00, 0x86, 0x38, 0x43, 0x53, 0x53, 0x43});
  AddSocialSecurity(*card, {});
  AddHealth(*card, {});
  return card;
}

}  // namespace mireq::sim
