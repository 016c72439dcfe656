// The HID hosts of the POSIX build; SystemHidHost() picks one.
#pragma once

#include "platform/hid_device.h"

namespace mireq::platform {

// hidraw nodes of this machine.
HidHost& HidrawHost();

}  // namespace mireq::platform
