// The HID hosts of the POSIX build; SystemHidHost() picks one.
#pragma once

#include <memory>
#include <string>

#include "platform/hid_device.h"

namespace mireq::platform {

// hidraw nodes of this machine.
HidHost& HidrawHost();

// One HID device served on the local SOCK_SEQPACKET socket at path (the simulator's).
std::unique_ptr<HidHost> MakeSocketHidHost(const std::string& path);

}  // namespace mireq::platform
