// What the bridge's network side shares between the listener and the sessions (all on the
// network thread): the options, the connection table and how it reaches each connection, the
// worker and the pairing, the card event subscribers; and the steps a call and a pairing
// request take alike over HTTP and WebSocket.
// All inline: a source file of its own would parse Boost and the JSON library once more for a
// few lines.
#pragma once

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "calls.h"
#include "connection_table.h"
#include "origin_data.h"
#include "server.h"

namespace mireq::bridge::network {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

using ConnectionId = ConnectionTable::Id;

inline ConnectionTable::Limits TableLimits(const ServerOptions& options) {
  ConnectionTable::Limits limits;
  limits.max_connections = options.max_connections;
  limits.request_ms = options.request_deadline.count();
  limits.idle_ms = options.idle.count();
  limits.paired_idle_ms = options.paired_idle.count();
  return limits;
}

// How the table reaches a connection's session.
struct Connection {
  std::function<void()> close;  // at once; must not keep the session alive
  const tcp::socket* socket = nullptr;
};

// What every session shares. The table and the connections belong to the network thread.
struct Shared {
  explicit Shared(ServerOptions server_options)
      : options(std::move(server_options)),
        clock(options.clock != nullptr ? *options.clock : platform::SystemClock()),
        table(TableLimits(options)),
        origin_data(clock, options.data_window) {}

  std::int64_t Now() { return clock.NowMs(); }

  // Closes connection id at once (it was pushed out or its time ran out).
  void Close(ConnectionId id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    const std::function<void()> close = it->second.close;
    close();
  }

  // True when bytes wait unread on connection id: its request is arriving right now, and a
  // flood of new connections must not push it out before it is read.
  bool Arriving(ConnectionId id) const {
    auto it = connections.find(id);
    if (it == connections.end()) return false;
    boost::system::error_code ec;
    return it->second.socket->available(ec) > 0 && !ec;
  }

  ServerOptions options;
  platform::Clock& clock;
  std::uint16_t port = 0;
  std::unique_ptr<Worker> worker;
  Pairing* pairing = nullptr;
  ConnectionTable table;
  std::unordered_map<ConnectionId, Connection> connections;
  OriginData origin_data;
  // The WebSocket sessions that take card events, by connection (network thread only). A new
  // one gets its answer after the watcher's next poll: events after it are changes since.
  struct Subscriber {
    std::function<void(const Json&)> send;
    std::optional<Json> unanswered;  // the subscribe request's id
  };
  std::map<ConnectionId, Subscriber> subscribers;
  // Last: sessions that io still holds leave the table when it goes.
  asio::io_context io;
};

// A connection's place in the table for as long as its session lives; moves with the
// connection from HTTP to WebSocket.
class Slot {
 public:
  Slot(Shared& shared, ConnectionId id) : shared_(&shared), id_(id) {}
  Slot(Slot&& other) noexcept : shared_(other.shared_), id_(std::exchange(other.id_, 0)) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (id_ == 0) return;
    shared_->table.Remove(id_);
    shared_->connections.erase(id_);
  }

  ConnectionId id() const { return id_; }
  ConnectionTable& table() const { return shared_->table; }
  // How the table closes this connection (the session must not be kept alive by it), and its
  // socket.
  void Register(std::function<void()> close, const tcp::socket& socket) const {
    shared_->connections[id_] = Connection{std::move(close), &socket};
  }

 private:
  Shared* shared_;
  ConnectionId id_;
};

// The answer to a call this bridge's operator keeps from pages, given before it would queue for
// the reader; nullopt for every other call.
inline std::optional<Json> RefusedByOperator(const ServerOptions& options, const Request& request) {
  // The about box always, the version query when it fails: a window on the bridge's desktop
  // that waits for a click would hold the reader for every page.
  if (request.kind == Request::Kind::kCall &&
      (request.name == "AboutBox" || request.name == "c_GetFwVersion")) {
    return ErrorReply(request.id, "forbidden_member",
                      "this member opens windows on the bridge's desktop");
  }
  if (request.name == "c_Mireq_UsePcscReader" && !options.pages_choose_pcsc_reader) {
    return ErrorReply(request.id, "forbidden_member",
                      "the bridge's operator chooses the PC/SC reader "
                      "(mireq-bridge --let-pages-choose-pcsc-reader)");
  }
  return std::nullopt;
}

// Runs request for origin on the worker and hands the reply to answer on the network thread.
// started runs (also on the network thread) when the call's turn comes. Returns the queue
// position and the call's ticket, or nullopt when the queue is full.
template <typename Answer, typename Started>
std::optional<Worker::Queued> SubmitCall(Shared& shared, const std::string& origin, Request request,
                                         Answer answer, Started started) {
  ClampWaits(request, static_cast<std::int32_t>(shared.options.max_wait.count()));
  Shared* where = &shared;
  return shared.worker->Submit(
      [where, origin, request = std::move(request), answer = std::move(answer),
       started = std::move(started)](control::CMireq_GetCardInfoCtrl* control) mutable {
        asio::io_context& io = where->io;
        if (control == nullptr) {
          // Both callbacks hold the session, which must end on the network thread.
          asio::post(io, [answer = std::move(answer), started = std::move(started),
                          id = request.id]() mutable {
            answer(ErrorReply(id, "stopping", "the bridge is stopping"));
          });
          return;
        }
        asio::post(io, std::move(started));
        Json reply;
        try {
          reply = where->origin_data.Run(*control, origin, request, where->options.image_folder);
        } catch (const std::exception& e) {
          reply = ErrorReply(request.id, "internal", e.what());
        }
        // Work files of an ID read (the encoded photo) are the card's too.
        if (!where->options.work_folder.empty()) EmptyFolder(where->options.work_folder);
        asio::post(io, [answer = std::move(answer), reply = std::move(reply)]() mutable {
          answer(std::move(reply));
        });
      });
}

inline Json BusyReply(const Json& id, std::size_t limit) {
  return ErrorReply(id, "busy",
                    "the reader is busy: " + std::to_string(limit) + " calls are waiting already");
}

inline Json PairReply(const Json& id, PairOutcome outcome, const std::string& token) {
  if (outcome == PairOutcome::kApproved) return Json{{"id", id}, {"token", token}};
  return ErrorReply(id, PairOutcomeName(outcome),
                    outcome == PairOutcome::kDenied    ? "the user refused this origin"
                    : outcome == PairOutcome::kTooMany ? "too many pairing requests are waiting"
                                                       : "no approval in time");
}

// Asks the user about origin for session; done runs on the network thread, and only while the
// session lives. Returns the waiting request (id 0: refused at once; done runs anyway). The
// answer may come on another thread (the prompt, the approval socket), so what the pairing
// holds keeps nothing of the network thread's alive: a session must end on that thread.
template <typename Session>
WaitingRequest RequestPairing(Shared& shared, const std::string& origin,
                              std::weak_ptr<Session> session,
                              std::function<void(Session&, PairOutcome, const std::string&)> done) {
  auto timer = std::make_shared<asio::steady_timer>(shared.io);
  std::weak_ptr<asio::steady_timer> weak_timer = timer;
  asio::io_context& io = shared.io;
  const WaitingRequest request = shared.pairing->Request(
      origin, [&io, weak_timer, session, done](PairOutcome outcome, const std::string& token) {
        asio::post(io, [weak_timer, session, done, outcome, token] {
          if (auto timer = weak_timer.lock()) timer->cancel();
          if (auto self = session.lock()) done(*self, outcome, token);
        });
      });
  if (request.id == 0) return request;
  Pairing* pairing = shared.pairing;
  timer->expires_after(shared.options.pair_wait);
  timer->async_wait([timer, pairing, ticket = request.id](beast::error_code ec) {
    if (!ec) pairing->Cancel(ticket);
  });
  return request;
}

}  // namespace mireq::bridge::network
