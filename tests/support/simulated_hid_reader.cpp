/*
 * Builds a reader and its HID device on the shared fake clock; the module is reset first, so its
 * link closes before the old device goes.
 */
#include "support/simulated_hid_reader.h"

#include "session/card_slot.h"
#include "session/reader_context.h"
#include "support/module_state.h"

namespace mireq::testing {

void SimulatedHidReaderTest::TearDown() {
  session::ResetReaderContext();
  session::ResetCardSlots();
}

void SimulatedHidReaderTest::Fresh() {
  ResetModuleState();
  simulator = std::make_unique<sim::Simulator>();
  device = std::make_unique<sim::VirtualHid>(*simulator, clock);
  session::Hid().Attach(*device, clock);
}

}  // namespace mireq::testing
