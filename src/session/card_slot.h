// IC card slots of the reader and the slot each link powered last. Every APDU goes to the
// active slot of its link, so the state is process-wide like the rest of the Reader context.
#pragma once

#include <cstdint>

#include "link/command_port.h"

namespace mireq::session {

enum class Slot : std::uint8_t {
  kNone,           // nothing powered yet (HID: or powered off)
  kContact,        // slot code 0x00
  kContactless,    // the field, slot code 0xFF
  kSecondContact,  // slot code 0x10
};

// Command-set selector values (ModifiedCommandselect): nibble frames, '&' hex frames, '('
// hex frames. The hex-frame sets reach the contact slot in hex frames.
inline constexpr std::int32_t kCommandSetNibble = 2;
inline constexpr std::int32_t kCommandSetAmp = 26;
inline constexpr std::int32_t kCommandSetParen = 28;

inline constexpr std::uint8_t kSlotCodeContact = 0x00;
inline constexpr std::uint8_t kSlotCodeContactless = 0xFF;
inline constexpr std::uint8_t kSlotCodeSecondContact = 0x10;

struct CardSlotState {
  Slot serial = Slot::kNone;
  Slot hid = Slot::kNone;
  // Counts successful HID power-ons. Card work areas that belong to one card session (the PBOC
  // layer's DOL and risk lists) compare it with the value they saw last and start afresh when
  // it moved.
  std::uint32_t hid_power_ons = 0;
};

CardSlotState& CardSlots();
// Back to the initial state (tests).
void ResetCardSlots();

inline Slot& ActiveSlot(Route link) {
  return link == Route::kHid ? CardSlots().hid : CardSlots().serial;
}

}  // namespace mireq::session
