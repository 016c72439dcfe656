// A PBOC financial card as the simulator serves it: a UnionPay debit application with its FCI,
// processing options, records, GET DATA objects, cryptograms, issuer authentication, issuer
// script commands and the two logs. A plain class that takes command APDUs and gives answers
// (data and SW1 SW2); slot emulation and transports are not its business.
//
// Cryptograms are keyed MACs of the simulator's own (SipHash-2-4 under a key that is a setting
// of the card): they look and behave like the real thing (they change with every input and an
// issuer that knows the key can check them) without any real key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/card_model.h"

namespace mireq::sim {

using CardBytes = std::vector<std::uint8_t>;
using MacKey = std::array<std::uint8_t, 16>;

// SipHash-2-4 of data under key, as 8 bytes (the 64-bit result, least significant byte first).
std::array<std::uint8_t, 8> KeyedMac(const MacKey& key, std::span<const std::uint8_t> data);

class PbocCard final : public ApduCard {
 public:
  // Card variants for the error paths of the application.
  enum class Variant : std::uint8_t {
    kStandard,
    kNoLabel,         // the FCI has no application label (50)
    kNoPdol,          // the FCI has no PDOL: GET PROCESSING OPTIONS takes 83 00
    kSelectNotFound,  // SELECT is answered 6A 82
    kRecordNotFound,  // the record of SFI 2 that holds CDOL1 and CDOL2 is answered 6A 83
    kFormat2Gpo,      // GET PROCESSING OPTIONS answers in format 2 (template 77)
  };

  // The key of a card made without one: a fixed value of the simulator, not a real key.
  static const MacKey kDefaultKey;

  explicit PbocCard(Variant variant = Variant::kStandard, const MacKey& key = kDefaultKey);

  // The answer to reset; a power-on also forgets the transaction in progress.
  CardBytes PowerOn();

  // As a card in a simulated slot.
  Bytes Atr() const override;
  void Reset() override { PowerOn(); }
  Bytes Process(const sim::Apdu& apdu) override;
  // Answers one command APDU (CLA INS P1 P2 [P3 [data]] [Le]) with data and SW1 SW2.
  CardBytes Answer(std::span<const std::uint8_t> apdu);

  // The issuer's side, for tests and demos that play the issuer: the ARPC for an ARQC and the
  // authorisation response code the issuer sends back.
  std::array<std::uint8_t, 8> IssuerArpc(std::span<const std::uint8_t> arqc,
                                         std::span<const std::uint8_t> arc) const;

  // Forces the status word of EXTERNAL AUTHENTICATE (0: judge the ARPC).
  void SetExternalAuthenticateStatus(std::uint16_t sw) { forced_external_auth_ = sw; }
  // Script commands with this instruction byte are refused with 6A 81.
  void RefuseScriptInstruction(std::uint8_t ins) { refused_script_ins_ = ins; }
  // Replaces the transaction log records (each in the 45-byte format of 9F4F).
  void SetTransactionLog(std::vector<CardBytes> records) { transaction_log_ = std::move(records); }

  // What the card saw, for tests.
  std::uint16_t atc() const { return atc_; }
  const CardBytes& last_cdol1_data() const { return cdol1_data_; }
  const CardBytes& last_cdol2_data() const { return cdol2_data_; }
  std::size_t script_commands_run() const { return script_commands_run_; }
  // The electronic cash balance (6 BCD bytes), which PUT DATA scripts may change.
  const CardBytes& balance() const { return balance_; }

  // The data the card is made of, for tests that check what the module read.
  static CardBytes TransactionLogRecord(const char* date, const char* time, const char* amount,
                                        const char* merchant, std::uint16_t atc);
  static CardBytes LoadLogRecord(const char* date, const char* time, std::uint16_t atc);

 private:
  enum class Stage : std::uint8_t {
    kIdle,
    kSelected,
    kProcessing,
    kFirstAc,
    kAuthenticated,
    kDone
  };

  CardBytes Select(std::span<const std::uint8_t> name);
  CardBytes GetProcessingOptions(std::span<const std::uint8_t> data);
  CardBytes ReadRecord(std::uint8_t record, std::uint8_t p2);
  CardBytes GetData(std::uint16_t tag);
  CardBytes GenerateAc(std::uint8_t p1, std::span<const std::uint8_t> data);
  CardBytes ExternalAuthenticate(std::span<const std::uint8_t> data);
  CardBytes ScriptCommand(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                          std::span<const std::uint8_t> data);

  Variant variant_;
  MacKey key_;
  Stage stage_ = Stage::kIdle;
  std::uint16_t atc_ = 0x0010;
  std::array<std::uint8_t, 8> arqc_{};
  bool issuer_authenticated_ = false;
  CardBytes cdol1_data_;
  CardBytes cdol2_data_;
  CardBytes balance_;
  std::vector<CardBytes> transaction_log_;
  std::vector<CardBytes> load_log_;
  std::uint16_t forced_external_auth_ = 0;
  std::uint8_t refused_script_ins_ = 0;
  std::size_t script_commands_run_ = 0;
};

}  // namespace mireq::sim
