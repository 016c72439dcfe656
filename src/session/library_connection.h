// Connecting to and disconnecting from a reader served by the ID-reader library (port numbers
// 1001 to 2000).
#pragma once

#include <cstdint>

#include "core/result_codes.h"

namespace mireq::session {

// Dev_Connect for ports 1001 to 2000: stores port, extension port and baud in the context,
// binds the library (-1006 / -1007), closes the serial link, then SDT_OpenPort and
// SDT_GetSAMStatus. MIREQ_OK when both report 144 (the library-port-open flag is then set).
// Otherwise -1 while the flag is clear, and the failing call's own value once an earlier
// connect has set it.
Result ConnectLibrary(std::int32_t port, char extension_port, std::int32_t baud);

// Dev_Disconnect for ports 1001 to 2000. Ports 1001 to 1016: binds the library (-1006 / -1007
// returned at once, the context unchanged), closes the serial link and returns SDT_ClosePort's
// own value. Ports 1017 to 2000: closes nothing, MIREQ_OK. Then the port number and baud rate
// become -1. The library-port-open flag is left as it is.
Result DisconnectLibrary();

}  // namespace mireq::session
