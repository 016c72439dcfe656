// The card session of the social-security and health card reads over the contact slot's
// standard (PC/SC) card reader: the reader must be reachable, the card is connected, APDUs go
// with their follow-ups answered, and the card is let go with a reset at the end.
#pragma once

#include "session/pcsc_slots.h"
#include "sscard/card_files.h"

namespace mireq::sscard {

class PcscCardSession final : public CardSession {
 public:
  explicit PcscCardSession(session::PcscSlots& slots) : slots_(slots) {}

  Result Open() override;
  Result PowerOn(std::int32_t timeout_s) override;
  Result Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                  std::size_t& answer_length) override;
  void PowerOffAndClose() override;

 private:
  session::PcscSlots& slots_;
};

}  // namespace mireq::sscard
