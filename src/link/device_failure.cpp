/*
 * Turns an OS error on a serial or HID device into one line of text, traces it and stores it as
 * the last error text. ReportDeviceFailure drives this: FailureText joins action, device and OS
 * reason with the hint that HintFor picks by cause and device kind.
 */
#include "link/device_failure.h"

#include "core/last_error.h"
#include "link/trace.h"

namespace mireq::link {

using platform::OsCause;

std::string_view HintFor(DeviceKind kind, OsCause cause) {
  const bool serial = kind == DeviceKind::kSerial;
  switch (cause) {
    case OsCause::kAbsent:
      return "no such device";
    case OsCause::kPermission:
      return serial ? "no permission: the user needs to be in the group of the port (dialout)"
                    : "no permission: install the udev rule of the package "
                      "(70-mireq.rules) and plug the reader in again";
    case OsCause::kBusy:
      return serial ? "another program uses the port" : "another program uses the reader";
    case OsCause::kHangUp:
      return "the reader went away (unplugged, or its other end closed)";
    case OsCause::kNotADevice:
      return serial ? "not a serial port" : "not a HID device";
    case OsCause::kNone:
    case OsCause::kOther:
      break;
  }
  // An empty hint: for these causes the text rests on the OS reason.
  return {};
}

std::string FailureText(DeviceKind kind, const platform::OsError& error) {
  return DescribeFailure({error.action, error.device, error.text, HintFor(kind, error.cause)});
}

// The stored text doubles as the memory of what was traced, so a different failure in between
// makes the first one be traced again.
void ReportDeviceFailure(DeviceKind kind, const platform::OsError& error) {
  if (!error) return;
  std::string text = FailureText(kind, error);
  // A device that keeps failing the same way (a read retried until the budget ends) is traced
  // once.
  if (text == LastErrorText()) return;
  // Traced before the text is moved into the last error on the next line.
  trace::Failure(kind == DeviceKind::kSerial ? "serial" : "hid", text);
  SetLastErrorText(std::move(text));
}

}  // namespace mireq::link
