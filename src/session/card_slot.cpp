#include "session/card_slot.h"

namespace mireq::session {

CardSlotState& CardSlots() {
  static CardSlotState state;
  return state;
}

void ResetCardSlots() {
  CardSlots() = CardSlotState{};
}

}  // namespace mireq::session
