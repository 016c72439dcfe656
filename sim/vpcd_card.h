// The simulator's cards as virtual smart cards of the vsmartcard-vpcd driver of pcscd, so the
// module's PC/SC route meets the same card models as its reader routes.
//
// vpcd listens (TCP); the card connects and answers messages of a 2-byte big-endian length and
// a payload. A one-byte payload is a control: 00 power off, 01 power on, 02 reset, 04 "send
// your ATR" (the only one answered). Anything longer is an APDU, answered with the card's
// response APDU.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sim/card_model.h"
#include "sim/ic_slots.h"
#include "sim/m1_card_model.h"

namespace mireq::sim {

// A card as vpcd drives it.
class VpcdCard {
 public:
  virtual ~VpcdCard() = default;
  virtual Bytes Atr() const = 0;
  // Power on and reset alike start the card afresh.
  virtual void Reset() = 0;
  virtual Bytes Process(std::span<const std::uint8_t> apdu) = 0;
};

// A CPU card. contact: it speaks T=0 as a contact card does, so a host talking to it directly
// meets 61xx and 6Cxx (the multi-function reader answers those itself); contactless cards
// answer in one go.
std::unique_ptr<VpcdCard> MakeVpcdCpuCard(std::shared_ptr<ApduCard> card, bool contact);

// An M1 card behind a contactless PC/SC reader: the reader's storage-card commands get UID
// (FF CA), load key (FF 82), authenticate (FF 86), read binary (FF B0) and update binary
// (FF D6); 63 00 when the card refuses, 6A 81 for a command the reader does not know.
std::unique_ptr<VpcdCard> MakeVpcdM1Card(std::shared_ptr<M1Card> card);

// The answer to one vpcd message; nullopt for the controls that have none.
std::optional<Bytes> AnswerVpcdMessage(VpcdCard& card, std::span<const std::uint8_t> payload);

struct VpcdOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 35963;
  // Retries the connection this long while vpcd is not listening yet.
  int connect_wait_ms = 5000;
  // Leaves without answering on the APDU with this number (counted from 1): the card pulled
  // out in the middle of a command. 0: never.
  int remove_at_apdu = 0;
};

// One connection to vpcd: the card is in the reader while it lasts.
class VpcdLink {
 public:
  VpcdLink() = default;
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;
  ~VpcdLink();

  // Connects to vpcd, retrying while it is not listening yet. An empty text, or why not.
  std::string Connect(const VpcdOptions& options);
  // Serves card until vpcd closes the connection, Remove is called, or the card is pulled
  // (options.remove_at_apdu).
  void Serve(VpcdCard& card);
  // Takes the card out: Serve returns. Any thread.
  void Remove();

 private:
  std::atomic<int> fd_{-1};
  VpcdOptions options_;
};

}  // namespace mireq::sim
