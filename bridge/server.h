// The bridge's network side: HTTP and WebSocket on 127.0.0.1 and ::1 only. Every request
// passes the Host check and the Origin allow-list; calls also carry their origin's pairing
// token. Calls go to the worker, one at a time; the answer comes back on the network thread.
//
//   POST /pair   waits for the user's approval, answers {"token":"..."}
//   POST /call   one request object (see calls.h), answers its reply
//   GET  /ws     WebSocket: request objects in, replies and progress messages out
//                ({"id":1,"progress":"queued","position":2}, {"id":1,"progress":"running"},
//                {"id":1,"progress":"waiting","seconds":3} while a call runs)
// No GET changes anything: a plain GET gets 405.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "pairing.h"
#include "security.h"
#include "worker.h"

namespace mireq::bridge {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: a free port (see Server::port)
  bool ipv6 = true;        // also listen on ::1 (where the machine has it)
  OriginAllowList origins;
  std::size_t max_request_bytes = 64 * 1024;  // HTTP body and WebSocket message
  std::size_t max_header_bytes = 8 * 1024;
  std::size_t max_connections = 64;
  std::filesystem::path image_folder;  // owned by the bridge; image methods write here
  std::chrono::seconds pair_wait{120};
  std::chrono::seconds idle{60};  // an HTTP connection with nothing to say is closed
};

class Server {
 public:
  // The server takes the worker (it stops it before its own network thread) and uses pairing.
  Server(ServerOptions options, std::unique_ptr<Worker> worker, Pairing& pairing);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving on a thread of its own. Throws std::system_error when 127.0.0.1
  // cannot be bound (::1 is skipped when the machine has no IPv6).
  void Start();
  // Lets a running call finish, answers waiting ones and pairing requests, closes everything.
  void Stop();

  std::uint16_t port() const;
  bool listening_on_ipv6() const;
  Worker& worker();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mireq::bridge
