#include "session/reader_context.h"

#include "session/card_slot.h"

namespace mireq::session {

ReaderContext& Context() {
  static ReaderContext context;
  return context;
}

void ResetReaderContext() {
  ReaderContext& context = Context();
  context.serial.Close();
  ResetCardSlots();
  context.hid.Attach(platform::SystemHidHost(), platform::SystemClock());
  context.message_box = &platform::SystemMessageBox();
  context.port_number = kFirstHidPort;
  context.baud = 9600;
  context.extension_port = '0';
  context.probing = true;
  context.command_set = kCommandSetNibble;
  context.id_library.Attach(platform::OwnModuleFolder(), platform::SystemClock());
  context.library_port_open = false;
  context.module_folder.clear();
}

Result EnsureSerialOpen() {
  ReaderContext& context = Context();
  if (context.serial.IsOpen()) return MIREQ_OK;
  return context.serial.Open(context.port_number, context.baud);
}

Result SwitchToExtensionPort() {
  return Serial().WriteExtensionPortSwitch(ExtensionPort());
}

}  // namespace mireq::session
