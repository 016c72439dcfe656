// The command port of the Reader context's current route, for the card operations behind the
// exports: the HID link for port numbers from 2001, else the serial link with the context's
// port, baud rate and extension port.
#pragma once

#include "link/command_port.h"

namespace mireq::session {

struct PortUse {
  // Serial: open COM n on demand (ETC) rather than fail with -20 (IC slots, M1).
  bool open_on_demand = false;
  // Serial: send the extension-port switch before each command when the context names one.
  bool extension_switch = true;
};

// The port stays valid until the next call; calls must not overlap (as every export).
link::CommandPort& ContextPort(PortUse use = {});

}  // namespace mireq::session
