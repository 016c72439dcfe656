#include "platform/hid_device.h"
#include "platform/posix/hid_hosts.h"

namespace mireq::platform {

HidHost& SystemHidHost() {
  return HidrawHost();
}

}  // namespace mireq::platform
