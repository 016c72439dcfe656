// A WebSocket connection at /ws: request objects in; replies, progress messages and card events
// out. Closing it cancels its calls and pairing requests.
#pragma once

#include <string>

#include "server_state.h"

namespace mireq::bridge::network {

// Takes over an HTTP connection whose upgrade request passed the Host and Origin checks, and
// answers the handshake.
void AcceptWebSocket(Shared& shared, beast::tcp_stream stream, std::string origin, Slot slot,
                     HttpRequest request);

}  // namespace mireq::bridge::network
