// The bridge's network side: HTTP and WebSocket on 127.0.0.1 and ::1 only. Every request
// passes the Host check and the Origin allow-list; calls also carry their origin's pairing
// token. Calls go to the worker, one at a time; the answer comes back on the network thread.
//
//   POST /pair   waits for the user's approval, answers {"token":"..."}
//   POST /call   one request object (see calls.h), answers its reply; a caller that closes the
//                connection first cancels the call
//   GET  /ws     WebSocket: request objects in, replies and progress messages out
//                ({"id":1,"progress":"queued","position":2}, {"id":1,"progress":"running"},
//                {"id":1,"progress":"waiting","seconds":3} while a call runs); closing it
//                cancels its calls
// No GET changes anything: a plain GET gets 405. A request repeating Host, Origin,
// Content-Length or Sec-WebSocket-Key gets 400 before anything else looks at it.
//
// Connection slots are shared out by ConnectionTable (a silent or slow request loses its slot
// first, paired pages keep theirs), and each origin sees only its own calls' data (OriginData).
//
// The pieces: listener.h accepts, http_session.h and websocket_session.h serve a connection,
// card_watcher.h polls for card events, server_state.h holds what they share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "pairing.h"
#include "platform/clock.h"
#include "security.h"
#include "worker.h"

namespace mireq::bridge {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: a free port (see Server::port)
  bool ipv6 = true;        // also listen on ::1 (where the machine has it)
  OriginAllowList origins;
  std::size_t max_request_bytes = 64 * 1024;  // HTTP body and WebSocket message
  std::size_t max_header_bytes = 8 * 1024;
  // Room for many: the more a flood of idle connections must fill before anyone is pushed out,
  // the less it disturbs. Each one takes a file descriptor (see main's limit).
  std::size_t max_connections = 1024;
  std::filesystem::path image_folder;  // owned by the bridge; image methods write here
  std::filesystem::path work_folder;   // the control's work files; emptied after each call
  std::chrono::seconds pair_wait{120};
  // A request must be whole (head and body), and an answer written, within this long of its
  // first byte (of the connection's opening for the first request).
  std::chrono::milliseconds request_deadline{5000};
  // A kept-alive HTTP connection or a WebSocket with nothing to say is closed after this long;
  // after paired_idle once it carried a valid token.
  std::chrono::milliseconds idle{30000};
  std::chrono::milliseconds paired_idle{300000};
  // How long a call's card data stays for a `get` of the same origin.
  std::chrono::milliseconds data_window{10000};
  // Whether a page may choose the standard (PC/SC) reader the IC card calls reach. Off, a page
  // reaches only the reader the bridge's operator set (MIREQ_PCSC or mireq.conf): with the
  // choice it could name any card reader on the machine, a login token's included.
  bool pages_choose_pcsc_reader = false;
  // The longest a page's call may wait for the reader: time-outs a page passes are held to it
  // (see ClampWaits), so that no page keeps the reader from the others.
  std::chrono::seconds max_wait{60};
  // How often the deadlines and the data window are checked (0: only by Server::Sweep).
  std::chrono::milliseconds sweep_interval{250};
  platform::Clock* clock = nullptr;  // for the deadlines and the data window; null: the system's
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

  // Closes the connections past their deadline and drops card data past its window now, as the
  // server does every sweep_interval; returns when done. Only while the server runs.
  void Sweep();

  std::uint16_t port() const;
  bool listening_on_ipv6() const;
  Worker& worker();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mireq::bridge
