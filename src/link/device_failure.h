// Where a link meets an OS failure: one trace line with the device and the OS's reason, and the
// thread's last error text with a hint for the user. The only place that turns an OsError into
// words, so the serial and HID links say the same thing for the same cause.
#pragma once

#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace mireq::link {

enum class DeviceKind { kSerial, kHid };

// What the user can do about a cause on this kind of device; empty when nothing is known.
std::string_view HintFor(DeviceKind kind, platform::OsCause cause);

// "open /dev/ttyS4: No such file or directory (errno 2); no such device".
std::string FailureText(DeviceKind kind, const platform::OsError& error);

// Traces the failure and makes it the thread's last error text. An empty error, or the same
// failure again, is ignored.
void ReportDeviceFailure(DeviceKind kind, const platform::OsError& error);

}  // namespace mireq::link
