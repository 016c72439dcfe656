// Starting the module over inside one test program.
#pragma once

namespace mireq::testing {

// Forgets what earlier calls left in the process: the Reader context (closing its link), the
// card slots and the financial card's state.
void ResetModuleState();

}  // namespace mireq::testing
