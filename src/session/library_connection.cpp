/*
 * Connects and disconnects readers through the bound library's entries, with the port number and
 * the port-open flag shared through the reader context. Connecting stores the port that
 * disconnecting later reads back, so the port number is reset only at the end.
 */
#include "session/library_connection.h"

#include "link/trace.h"
#include "session/reader_context.h"

namespace mireq::session {
namespace {

// Ports whose library port Dev_Disconnect closes.
constexpr std::int32_t kLastClosedLibraryPort = kFirstLibraryPort + 15;

}  // namespace

Result ConnectLibrary(std::int32_t port, char extension_port, std::int32_t baud) {
  ReaderContext& context = Context();
  context.port_number = port;
  context.extension_port = extension_port;
  context.baud = baud;
  const Result bound =
      context.id_library.Bind(LibraryCaller::kConnection, IdReaderLibraryFile(port));
  if (bound != MIREQ_OK) return bound;
  // Reached only after a successful bind, so a failed one leaves the serial link as it was.
  context.serial.Close();
  const IdReaderEntries& sdt = context.id_library.entries();
  int r = sdt.open_port(port);
  trace::LibraryCall("SDT_OpenPort", port, r);
  if (r == kLibraryDone) {
    r = sdt.get_sam_status(port, 0);
    trace::LibraryCall("SDT_GetSAMStatus", port, r);
  }
  if (r == kLibraryDone) {
    context.library_port_open = true;
    return MIREQ_OK;
  }
  // r is the value of whichever call failed last: open_port's if that was not 144, otherwise
  // get_sam_status's.
  return context.library_port_open ? r : MIREQ_E_OPEN_PORT_FAILED;
}

Result DisconnectLibrary() {
  ReaderContext& context = Context();
  const std::int32_t port = context.port_number;
  Result r = MIREQ_OK;
  // The limit is inclusive: 1016 is still closed through the library, 1017 goes straight to the
  // reset.
  if (port <= kLastClosedLibraryPort) {
    const Result bound =
        context.id_library.Bind(LibraryCaller::kConnection, IdReaderLibraryFile(port));
    if (bound != MIREQ_OK) return bound;
    context.serial.Close();
    r = context.id_library.entries().close_port(port);
    trace::LibraryCall("SDT_ClosePort", port, r);
  }
  context.port_number = -1;
  context.baud = -1;
  return r;
}

}  // namespace mireq::session
