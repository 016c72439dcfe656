// An HTTP connection: POST /pair and POST /call (kept alive between requests), their CORS
// preflights, and the upgrade to a WebSocket at /ws.
#pragma once

#include "server_state.h"

namespace mireq::bridge::network {

// Serves a connection the listener admitted to the table.
void StartHttpSession(Shared& shared, tcp::socket socket, Slot slot);

}  // namespace mireq::bridge::network
