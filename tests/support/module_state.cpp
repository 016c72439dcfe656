/*
 * Resets the reader context, then the card slots, then overwrites the process-wide PBOC state with
 * a default-built one.
 */
#include "support/module_state.h"

#include "pboc/application.h"
#include "session/card_slot.h"
#include "session/reader_context.h"

namespace mireq::testing {

void ResetModuleState() {
  session::ResetReaderContext();
  session::ResetCardSlots();
  pboc::ProcessPbocState() = pboc::PbocState{};
}

}  // namespace mireq::testing
