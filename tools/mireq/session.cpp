/*
 * Opens and closes the link to the reader. Connect first starts the simulator if asked and
 * publishes its path in the environment, then calls Dev_Connect and, when a selector is given,
 * ModifiedCommandselect. The first failing step ends it, and its name goes to the caller with the
 * code.
 */
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "sim/id_card_state.h"

namespace mireq::cli {

std::string SimulatorCardFixture(const std::string& given) {
  return sim::FindIdCardFixture(given.empty() ? "resident_id" : given);
}

bool SimulatorCardExists(const std::string& given) {
  return !SimulatorCardFixture(given).empty();
}

Session::~Session() {
  // This body runs before the members are destroyed, so a simulator child is still alive while the
  // module disconnects.
  if (connected_) Dev_Disconnect();
}

int PortOf(const GlobalOptions& options) {
  return options.port.value_or(options.sim ? kDefaultSimPort : kDefaultHidPort);
}

int Session::port() const {
  return PortOf(options_);
}

int Session::Connect(std::string* call) {
  if (options_.sim) {
    if (auto error = simulator_.Start(options_.baud, options_.trace, options_.sim_fixture,
                                      options_.sim_args)) {
      std::fprintf(stderr, "mireq: %s\n", error->c_str());
      *call = "mireq-sim";
      return -1;
    }
    // Must come before Dev_Connect. With no port given the name is MIREQ_COM1, and an older value
    // is replaced.
    SetEnvironment("MIREQ_COM" + std::to_string(port()), simulator_.path(), true);
    // The ID-reader library's stand-in serves the same card (a card the user named stays).
    if (const std::string card = SimulatorCardFixture(options_.sim_fixture); !card.empty()) {
      SetEnvironment("MIREQ_SDTAPI_CARD", card, false);
    }
  }
  const int connected = Dev_Connect(port(), options_.ext[0], options_.baud);
  if (connected != 0) {
    *call = "Dev_Connect";
    return connected;
  }
  // Set before the selector call, so that a failure there still makes the destructor disconnect.
  connected_ = true;
  if (options_.selector) {
    if (const int selected = ModifiedCommandselect(*options_.selector); selected != 0) {
      *call = "ModifiedCommandselect";
      return selected;
    }
  }
  return 0;
}

void PrepareProcess(const GlobalOptions& options) {
  if (options.trace) {
    const char* current = std::getenv("MIREQ_DEBUG");
    if (current == nullptr || *current == '\0' || std::string(current) == "0") {
      SetEnvironment("MIREQ_DEBUG", "1", true);
    }
  }
  CatchStopSignals();
}

}  // namespace mireq::cli
