/*
 * Holds one slot state for the process; resetting it assigns a default-constructed value.
 */
#include "link/card_slot.h"

namespace mireq::link {

CardSlotState& CardSlots() {
  static CardSlotState state;
  return state;
}

void ResetCardSlots() {
  CardSlots() = CardSlotState{};
}

}  // namespace mireq::link
