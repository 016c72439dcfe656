// Cards the simulated reader can hold in its IC card slots. A card model answers APDUs; the
// reader powers it, carries the APDUs of its card command to it and returns its answers.
// Contact and contactless CPU cards of every kind (PBOC, social-security, health, ETC) plug in
// by implementing ApduCard; FileCard gives them an ISO 7816-4 file system to start from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/wire.h"

namespace mireq::sim {

// Status words.
inline constexpr std::uint16_t kSwOk = 0x9000;
inline constexpr std::uint16_t kSwWrongLength = 0x6700;
inline constexpr std::uint16_t kSwNotFound = 0x6A82;
inline constexpr std::uint16_t kSwRecordNotFound = 0x6A83;
inline constexpr std::uint16_t kSwWrongP1P2 = 0x6B00;
inline constexpr std::uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kSwClaNotSupported = 0x6E00;
inline constexpr std::uint16_t kSwNoCurrentEf = 0x6986;

// An APDU as the card sees it: header, data and Le, whatever layout the host used.
struct Apdu {
  std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  Bytes data;
  std::optional<std::size_t> le;  // 0 on the wire means 256
};
// Reads CLA INS P1 P2 [Lc data] [Le] (short form). nullopt for fewer than 4 bytes or a Lc that
// runs past the end.
std::optional<Apdu> ParseApdu(std::span<const std::uint8_t> bytes);

// data followed by SW1 SW2.
Bytes Answer(std::span<const std::uint8_t> data, std::uint16_t sw);
inline Bytes Answer(std::uint16_t sw) {
  return Answer({}, sw);
}

class ApduCard {
 public:
  virtual ~ApduCard() = default;
  // Answer to reset (contact) or answer to select (contactless) given at power-on.
  virtual Bytes Atr() const = 0;
  // Power-on: back to the state after reset (nothing selected).
  virtual void Reset() {}
  // The card's answer to one APDU: response data then SW1 SW2.
  virtual Bytes Process(const Apdu& apdu) = 0;
};

// A card with dedicated files selected by file identifier or name, and elementary files
// reached by short file identifier: transparent ones (READ BINARY) and record ones
// (READ RECORD). SELECT answers with the file's FCI when it has one.
class FileCard : public ApduCard {
 public:
  struct Ef {
    Bytes binary;                // transparent file
    std::vector<Bytes> records;  // record file (record n is records[n - 1])
  };
  struct Df {
    Bytes fci;                       // answer to SELECT (data part)
    std::map<std::uint8_t, Ef> efs;  // by short file identifier
  };

  explicit FileCard(Bytes atr) : atr_(std::move(atr)) {}

  // A DF selected by its two-byte identifier (P1 = 00) and/or its name (P1 = 04).
  Df& AddDf(std::uint16_t fid, Bytes name = {});

  Bytes Atr() const override { return atr_; }
  void Reset() override { current_ = nullptr; }
  Bytes Process(const Apdu& apdu) override;

 protected:
  Df* current() { return current_; }
  // Commands beyond SELECT, READ BINARY and READ RECORD; default: INS not supported.
  virtual Bytes ProcessOther(const Apdu& apdu);

 private:
  Bytes Select(const Apdu& apdu);
  Bytes ReadBinary(const Apdu& apdu);
  Bytes ReadRecord(const Apdu& apdu);
  Ef* EfBySfi(std::uint8_t sfi);

  Bytes atr_;
  std::map<std::uint16_t, Df> by_fid_;
  std::map<Bytes, std::uint16_t> by_name_;
  Df* current_ = nullptr;
  Ef* current_ef_ = nullptr;
};

// The T=0 transport of a contact card as the host sees it when it talks to the card directly
// (the hex-frame command sets): a case-2 command with the wrong Le gets 6C xx, a case-4 command
// gets 61 xx and its data through GET RESPONSE. Elsewhere the reader does this itself.
class T0Transport {
 public:
  // bytes: CLA INS P1 P2 P3 [data] as the host sent them.
  Bytes Exchange(ApduCard& card, std::span<const std::uint8_t> bytes);
  void Reset() { pending_.reset(); }

 private:
  std::optional<Bytes> pending_;  // response data waiting for GET RESPONSE
};

}  // namespace mireq::sim
