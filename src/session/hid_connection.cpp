/*
 * Opens and closes the HID link kept in the shared reader context; success is judged by whether a
 * handle is held after Open.
 */
#include "session/hid_connection.h"

#include "session/reader_context.h"

namespace mireq::session {

Result ConnectHid(std::int32_t port, char extension_port, std::int32_t baud) {
  ReaderContext& context = Context();
  context.port_number = port;
  context.extension_port = extension_port;
  context.baud = baud;
  context.hid.Open();
  // Port, extension port and baud stay stored even when the open fails.
  return context.hid.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result DisconnectHid() {
  ReaderContext& context = Context();
  context.hid.Close();
  context.port_number = -1;
  context.baud = -1;
  return MIREQ_OK;
}

Result EnsureHidOpen() {
  link::HidLink& hid = Hid();
  if (!hid.IsOpen()) hid.Open();
  return hid.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

}  // namespace mireq::session
