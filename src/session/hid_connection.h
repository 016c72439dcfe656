// Connecting to and disconnecting from a reader on the HID route (port numbers 2001 and up).
#pragma once

#include <cstdint>

#include "core/result_codes.h"

namespace mireq::session {

// Dev_Connect for ports 2001 and up: stores port, extension port and baud in the context,
// then opens the HID link (opening again when a handle is held). MIREQ_OK when a handle is now
// held, else MIREQ_E_OPEN_PORT_FAILED.
Result ConnectHid(std::int32_t port, char extension_port, std::int32_t baud);

// Dev_Disconnect for ports 2001 and up: closes the HID link (the next open searches the
// devices again) and sets the context's port number and baud rate to -1. MIREQ_OK.
Result DisconnectHid();

// Opens the HID link unless a handle is held: MIREQ_OK, or MIREQ_E_OPEN_PORT_FAILED with no reader.
Result EnsureHidOpen();

}  // namespace mireq::session
