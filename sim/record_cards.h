// Social-security and resident health cards for the simulated reader's contact slot: a
// directory selected by name (and a master file), elementary files selected by identifier, and
// record files read with READ RECORD. Each record answers as tag (the record number), length,
// value. Variants leave records out or refuse a selection, as worn or foreign cards do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "sim/card_model.h"
#include "sim/wire.h"

namespace mireq::sim {

class RecordCard final : public ApduCard {
 public:
  explicit RecordCard(Bytes atr) : atr_(std::move(atr)) {}

  // Directories selectable by name (SELECT P1 = 04); the master file 3F00 when with_mf.
  void AddDirectory(const Bytes& name) { directories_.insert(name); }
  void SetMasterFile(bool present) { master_file_ = present; }
  // Record file fid of the named directory; record n holds value.
  void SetRecord(const Bytes& directory, std::uint16_t fid, std::uint8_t record,
                 const Bytes& value) {
    files_[{directory, fid}][record] = value;
  }
  // A selection of this name or identifier answers 6A 82 (file not found).
  void RefuseSelection(const Bytes& name_or_fid) { refused_.insert(name_or_fid); }

  Bytes Atr() const override { return atr_; }
  // Power-on: nothing selected.
  void Reset() override {
    directory_.reset();
    current_.reset();
  }
  Bytes Process(const Apdu& apdu) override;

 private:
  Bytes Select(std::uint8_t p1, std::span<const std::uint8_t> data);
  Bytes ReadRecord(std::uint8_t record);

  Bytes atr_;
  bool master_file_ = false;
  std::set<Bytes> directories_;
  std::map<std::pair<Bytes, std::uint16_t>, std::map<std::uint8_t, Bytes>> files_;
  std::set<Bytes> refused_;
  std::optional<Bytes> directory_;
  std::optional<std::pair<Bytes, std::uint16_t>> current_;
};

// GBK bytes of the texts the sample cards carry.
inline const Bytes kGbkZhangSan = {0xD5, 0xC5, 0xC8, 0xFD};  // 张三
// 北京市卫生健康委员会
inline const Bytes kGbkHealthCommission = {0xB1, 0xB1, 0xBE, 0xA9, 0xCA, 0xD0, 0xCE,
                                           0xC0, 0xC9, 0xFA, 0xBD, 0xA1, 0xBF, 0xB5,
                                           0xCE, 0xAF, 0xD4, 0xB1, 0xBB, 0xE1};

struct SocialSecurityVariant {
  bool without_extended_name = false;  // EF06 record 4E missing
  bool without_name = false;           // EF06 record 09 missing
  bool refuse_application = false;
};
// A social-security card: application "sx1.sh.社会保障", EF05 records 01..07, EF06 records
// 08, 09, 4E, 0A..0D with the holder 张三.
std::shared_ptr<RecordCard> MakeSocialSecurityCard(const SocialSecurityVariant& variant = {});

struct HealthVariant {
  bool without_city_number = false;  // EF05 record 39 missing
  bool refuse_directory = false;     // WS.SYS.DDF01 not found
};
// A resident health card: master file, directory WS.SYS.DDF01, EF05 records 01..0A and 39.
std::shared_ptr<RecordCard> MakeHealthCard(const HealthVariant& variant = {});

// One card carrying both applications, for trying the module by hand with a single card.
std::shared_ptr<RecordCard> MakeSocialSecurityAndHealthCard();

}  // namespace mireq::sim
