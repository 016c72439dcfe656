#include "session/context_port.h"

#include "link/hid_command_port.h"
#include "session/reader_context.h"

namespace mireq::session {

link::CommandPort& ContextPort(PortUse use) {
  if (CurrentRoute(Operation::kOther) == Route::kHid) {
    static link::HidCommandPort hid(Hid());
    return hid;
  }
  static link::SerialLinkLine line(Serial());
  static link::SerialCommandPort serial(line, {});
  serial.set_policy(
      {use.open_on_demand, PortNumber(), BaudRate(), use.extension_switch ? ExtensionPort() : '0'});
  return serial;
}

}  // namespace mireq::session
