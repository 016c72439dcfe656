/*
 * Picks the card command port by the current route: one static HID port or one static serial port,
 * each built on first use.
 */
#include "link/card_port.h"

#include "link/hid_command_port.h"
#include "link/reader_context.h"

namespace mireq::link {

CommandPort& ContextPort(PortUse use) {
  if (CurrentRoute(Operation::kOther) == Route::kHid) {
    static HidCommandPort hid(Hid());
    return hid;
  }
  static SerialLinkLine line(Serial());
  static SerialCommandPort serial(line, {});
  // Set on each call, or the shared port would keep the previous caller's policy.
  serial.set_policy(
      {use.open_on_demand, PortNumber(), BaudRate(), use.extension_switch ? ExtensionPort() : '0'});
  return serial;
}

}  // namespace mireq::link
