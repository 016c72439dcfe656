// The IC card slots served by standard (PC/SC) card readers: which reader stands for each
// slot, the card connection of the slot powered last, and the carriage of APDUs to it. The
// reader protocol's own slots (session/card_slot.h) are untouched by it.
//
// Results follow the reader's HID route, so programs see the codes they know: -1 when no reader
// can be reached (no service, no such reader, no reader set for the slot, a broken setting),
// -27 when the card does not power on or no slot is powered, -26 when an APDU fails, -24 when
// the power-off fails. Each failure says why, with the reader and the service's own reason, in
// the thread's last error text (core/last_error.h) and on a trace line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "platform/pcsc.h"
#include "session/card_slot.h"
#include "session/pcsc_setting.h"

namespace mireq::session {

class PcscSlots {
 public:
  explicit PcscSlots(platform::Pcsc& service) : service_(&service) {}

  // A new setting (or service, for tests); a card still connected is let go with a reset.
  void Configure(PcscSetting setting);
  void UseService(platform::Pcsc& service);

  const PcscSetting& setting() const { return setting_; }
  bool enabled() const { return setting_.enabled; }
  Slot active() const { return active_; }
  // The reader the active slot's card is in (empty without one).
  const std::string& active_reader() const { return active_reader_; }

  // Connects to the card in the slot's reader (a card connected before is let go with a reset
  // first) and makes the slot active; atr receives its answer to reset.
  Result PowerOn(Slot slot, std::vector<std::uint8_t>& atr);
  // Lets the active slot's card go with a reset (the PC/SC way to power a shared card off).
  // Nothing active: MIREQ_OK.
  Result PowerOff();
  // The card in the slot's reader: present (connected by us or not) or not; kPcscOk or the
  // failure as a Result (-1).
  Result Presence(Slot slot, platform::CardPresence& presence, bool& connected);
  // One APDU to the active slot's card, as it stands. An answer shorter than SW1 SW2 is a
  // failure: pcsc-lite answers a card pulled mid-command with success and no bytes.
  Result Transmit(std::span<const std::uint8_t> command, std::span<std::uint8_t> response,
                  std::size_t& length);

  // Every reader the service knows, with whether it holds a card.
  struct ReaderInfo {
    std::string name;
    platform::CardPresence presence = platform::CardPresence::kEmpty;
  };
  Result ListReaders(std::vector<ReaderInfo>& readers);

 private:
  // "connect "Contact Reader 00 00": SCARD_E_NO_SMARTCARD (no card in the reader)"; action and
  // reader may be empty.
  Result Fail(Result result, std::string_view action, std::string_view reader,
              std::string_view reason);
  Result FailOnCode(Result result, platform::PcscCode code, std::string_view action,
                    std::string_view reader);
  // The reader the slot names, "*" resolved to the first reader holding a card.
  Result ResolveReader(Slot slot, std::string& reader);
  void Release();

  platform::Pcsc* service_;
  PcscSetting setting_;
  Slot active_ = Slot::kNone;
  std::string active_reader_;
  platform::PcscConnection card_;
};

}  // namespace mireq::session
