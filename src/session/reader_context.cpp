/*
 * Keeps the process's reader state in one static object, created on the first call of Context, and
 * fills in its PC/SC setting on first use. A setting given by a program takes the place of that
 * first read.
 */
#include "session/reader_context.h"

#include <utility>

#include "core/last_error.h"
#include "platform/dynamic_library.h"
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
  context.pcsc.UseService(platform::SystemPcsc());
  context.pcsc.Configure({});
  // Makes the next Pcsc call read the process's setting again instead of keeping the empty one
  // just set.
  context.pcsc_configured = false;
}

PcscSlots& Pcsc() {
  ReaderContext& context = Context();
  // Read once: Configure releases a connected card, so repeating it on each call would drop the
  // card between two operations.
  if (!context.pcsc_configured) {
    context.pcsc.Configure(ProcessPcscSetting(platform::OwnModuleFolder()));
    context.pcsc_configured = true;
  }
  return context.pcsc;
}

Result UsePcscSetting(std::string_view text) {
  PcscSetting setting = ParsePcscSetting(text);
  if (!setting.error.empty()) {
    SetLastErrorText(std::move(setting.error));
    return MIREQ_E_INVALID_INPUT;
  }
  Context().pcsc.Configure(std::move(setting));
  // Keeps a later Pcsc call from replacing this choice with the environment or mireq.conf.
  Context().pcsc_configured = true;
  return MIREQ_OK;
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
