#include <cstdlib>

#include "platform/hid_device.h"
#include "platform/posix/hid_hosts.h"

namespace mireq::platform {

// MIREQ_HID_SIM names the simulator's HID socket; without it the real devices are used.
// Read once: the choice holds for the life of the process.
HidHost& SystemHidHost() {
  static const std::unique_ptr<HidHost> simulated = [] {
    const char* path = std::getenv("MIREQ_HID_SIM");
    return path != nullptr && *path != '\0' ? MakeSocketHidHost(path) : nullptr;
  }();
  return simulated ? *simulated : HidrawHost();
}

}  // namespace mireq::platform
