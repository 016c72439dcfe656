#include "platform/os_error.h"

namespace mireq::platform {

OsError DeviceError(OsCause cause, std::string_view action, std::string_view device,
                    std::string_view text) {
  return {std::string(action), std::string(device), 0, cause, std::string(text)};
}

}  // namespace mireq::platform
