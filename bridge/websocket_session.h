// A WebSocket connection at /ws: request objects in; replies, progress messages and card events
// out. Closing it cancels its calls and pairing requests.
#pragma once

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "server_state.h"

namespace mireq::bridge::network {

namespace http = beast::http;
using HttpRequest = http::request<http::string_body>;

// Takes over an HTTP connection whose upgrade request passed the Host and Origin checks, and
// answers the handshake.
void AcceptWebSocket(Shared& shared, beast::tcp_stream stream, std::string origin, Slot slot,
                     HttpRequest request);

}  // namespace mireq::bridge::network
