#include "server.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calls.h"
#include "connection_table.h"
#include "host/control/card_events.h"
#include "listen_address.h"
#include "origin_data.h"
#include "peer_user.h"

namespace mireq::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;
using ConnectionId = ConnectionTable::Id;

ConnectionTable::Limits TableLimits(const ServerOptions& options) {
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

std::string OriginOf(const HttpRequest& request) {
  auto it = request.find(http::field::origin);
  return it == request.end() ? std::string() : std::string(it->value());
}

// RFC 9112 makes a request with two Host headers invalid; two of the other three are no better:
// one stage of a server could read the first and another the second.
bool RepeatsAHeader(const HttpRequest& request) {
  for (http::field field : {http::field::host, http::field::origin, http::field::content_length,
                            http::field::sec_websocket_key}) {
    if (request.count(field) > 1) return true;
  }
  return false;
}

// An error of the HTTP parser about what the peer sent (not about the connection).
bool IsMalformedRequest(beast::error_code ec) {
  return ec.category() == beast::error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// The answer to a call this bridge's operator keeps from pages, given before it would queue for
// the reader; nullopt for every other call.
std::optional<Json> RefusedByOperator(const ServerOptions& options, const Request& request) {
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

Json BusyReply(const Json& id, std::size_t limit) {
  return ErrorReply(id, "busy",
                    "the reader is busy: " + std::to_string(limit) + " calls are waiting already");
}

Json PairReply(const Json& id, PairOutcome outcome, const std::string& token) {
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

// The card watcher: the worker's idle job while any page subscribes. Its first poll after a
// start only learns what is there; events are changes after it.
constexpr std::chrono::milliseconds kWatchPeriod{100};

Worker::Job WatchJob(Shared& shared) {
  struct State {
    control::CardPoller poller;
    control::ReaderStatus last;
    bool polled = false;
    bool linked = false;
  };
  auto state = std::make_shared<State>();
  Shared* where = &shared;
  return [where, state](control::CMireq_GetCardInfoCtrl* control) {
    if (control == nullptr) {
      // Nobody watches any more: the stripe's read cycle is ended as the watcher found it.
      if (state->linked) control::DisarmLinkedModule(state->poller);
      return;
    }
    std::vector<control::CardEvent> events;
    control::ReaderStatus now = state->last;
    bool swiped = false;
    const bool answered = control::PollLinkedModule(state->poller, now, swiped) == 0;
    if (!answered) {
      if (state->polled && state->linked) events.push_back({"pulled", ""});
      state->poller.Relinked();
    } else if (state->polled && !state->linked) {
      events.push_back({"plugged", ""});
    } else if (state->polled) {
      events = control::StatusChanges(state->last, now);
      if (swiped) events.push_back({"swiped", "stripe"});
    }
    state->polled = true;
    state->linked = answered;
    if (answered) state->last = now;
    // Whether a slot holds a card, never what the card holds.
    Json cards = {{"contact", now.contact}, {"contactless", now.contactless}, {"id", now.id}};
    asio::post(where->io, [where, events = std::move(events), answered, cards = std::move(cards)] {
      // A copy: a send may close a session, which leaves the map.
      const auto subscribers = where->subscribers;
      for (const auto& [connection, subscriber] : subscribers) {
        if (subscriber.unanswered) continue;
        for (const control::CardEvent& event : events) {
          Json message = {{"event", "card"}, {"action", event.event}};
          if (!event.slot.empty()) message["slot"] = event.slot;
          subscriber.send(message);
        }
      }
      for (const auto& [connection, subscriber] : subscribers) {
        if (!subscriber.unanswered) continue;
        auto it = where->subscribers.find(connection);
        if (it != where->subscribers.end()) it->second.unanswered.reset();
        Json ack = {{"id", *subscriber.unanswered}, {"subscribed", "card"}, {"reader", answered}};
        if (answered) ack["cards"] = cards;
        subscriber.send(ack);
      }
    });
  };
}

// ---------------------------------------------------------------------------------------------
// WebSocket

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  // Answers and progress messages not yet taken by the peer, at most.
  static constexpr std::size_t kMaxUnsent = 256;

  WebSocketSession(Shared& shared, beast::tcp_stream stream, std::string origin, Slot slot)
      : shared_(shared),
        slot_(std::move(slot)),
        ws_(std::move(stream)),
        origin_(std::move(origin)) {}

  void Accept(HttpRequest request) {
    slot_.Register(
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->Abort();
        },
        beast::get_lowest_layer(ws_).socket());
    beast::get_lowest_layer(ws_).expires_never();
    // The connection table keeps the time: no time-outs of the stream's own.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = websocket::stream_base::none();
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(shared_.options.max_request_bytes);
    ws_.set_option(
        websocket::stream_base::decorator([origin = origin_](websocket::response_type& r) {
          r.set(http::field::server, "mireq-bridge");
          r.set(http::field::access_control_allow_origin, origin);
          r.set(http::field::vary, "Origin");
        }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      self->slot_.table().EndWork(self->slot_.id(), self->shared_.Now());
      if (ec) return self->Closed();
      self->Read();
    });
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->OnRead(ec);
    });
  }

  void OnRead(beast::error_code ec) {
    if (ec == websocket::error::message_too_big) {
      // The peer broke the limit; say why before closing, within the answer deadline.
      slot_.table().Sending(slot_.id(), shared_.Now());
      ws_.async_close(websocket::close_reason(websocket::close_code::too_big, "message too big"),
                      [self = shared_from_this()](beast::error_code) { self->Closed(); });
      return;
    }
    if (ec) return Closed();
    slot_.table().Activity(slot_.id(), shared_.Now());
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    Handle(text);
    Read();
  }

  void Handle(const std::string& text) {
    Json error;
    std::optional<Request> request = ParseRequest(text, &error);
    if (!request) return Send(error);
    if (request->kind == Request::Kind::kPair) return Pair(request->id);
    if (!shared_.pairing->TokenValid(origin_, request->token)) {
      return Send(ErrorReply(request->id, "unauthorized", "pair first and send the token"));
    }
    slot_.table().MarkPaired(slot_.id());
    if (request->kind == Request::Kind::kSubscribe) return Subscribe(request->id);
    if (request->kind == Request::Kind::kUnsubscribe) {
      Unsubscribe();
      return Send(Json{{"id", request->id}, {"unsubscribed", "card"}});
    }
    if (std::optional<Json> refused = RefusedByOperator(shared_.options, *request)) {
      return Send(*refused);
    }
    const Json id = request->id;
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(shared_.io);
    slot_.table().StartWork(slot_.id());
    auto ticket = std::make_shared<Worker::Ticket>(0);
    const std::optional<Worker::Queued> place = SubmitCall(
        shared_, origin_, std::move(*request),
        [self, timer, ticket](Json reply) {
          timer->cancel();
          self->call_tickets_.erase(*ticket);
          self->slot_.table().EndWork(self->slot_.id(), self->shared_.Now());
          self->Send(reply);
        },
        [self, timer, id] {
          self->Send(Json{{"id", id}, {"progress", "running"}});
          self->Tick(timer, id, 1);
        });
    if (!place) {
      slot_.table().EndWork(slot_.id(), shared_.Now());
      return Send(BusyReply(id, shared_.worker->queue_limit()));
    }
    // The answer comes on this thread after this, so the ticket is known by then.
    *ticket = place->ticket;
    call_tickets_.insert(place->ticket);
    Send(Json{{"id", id}, {"progress", "queued"}, {"position", place->position}});
  }

  void Subscribe(const Json& id) {
    const bool first = shared_.subscribers.empty();
    Shared::Subscriber& subscriber = shared_.subscribers[slot_.id()];
    subscriber.send = [weak = weak_from_this()](const Json& message) {
      if (auto self = weak.lock()) self->Send(message);
    };
    // Answered after the watcher's next poll (see Shared::subscribers).
    subscriber.unanswered = id;
    if (first) shared_.worker->SetIdleJob(WatchJob(shared_), kWatchPeriod);
  }

  // The last subscriber gone, the reader is left alone.
  void Unsubscribe() {
    if (shared_.subscribers.erase(slot_.id()) == 0) return;
    if (shared_.subscribers.empty()) shared_.worker->SetIdleJob(nullptr, kWatchPeriod);
  }

  // While a call runs (a card read waits for the card), a message every second.
  void Tick(const std::shared_ptr<asio::steady_timer>& timer, const Json& id, int seconds) {
    timer->expires_after(std::chrono::seconds(1));
    timer->async_wait([self = shared_from_this(), timer, id, seconds](beast::error_code ec) {
      if (ec || self->closed_) return;
      self->Send(Json{{"id", id}, {"progress", "waiting"}, {"seconds", seconds}});
      self->Tick(timer, id, seconds + 1);
    });
  }

  void Pair(const Json& id) {
    slot_.table().StartWork(slot_.id());
    auto ticket = std::make_shared<std::uint64_t>(0);
    const WaitingRequest request = RequestPairing<WebSocketSession>(
        shared_, origin_, weak_from_this(),
        [id, ticket](WebSocketSession& self, PairOutcome outcome, const std::string& token) {
          self.pair_tickets_.erase(*ticket);
          self.slot_.table().EndWork(self.slot_.id(), self.shared_.Now());
          self.Send(PairReply(id, outcome, token));
        });
    *ticket = request.id;
    if (request.id == 0) return;
    pair_tickets_.insert(request.id);
    // The page shows the code, the user compares it with the one at the bridge. (An answer
    // given at once, in the same turn, is posted: it comes after this.)
    Send(Json{{"id", id}, {"progress", "pairing"}, {"code", request.code}});
  }

  void Send(const Json& message) {
    if (closed_) return;
    // A peer that sends and never reads would have its answers pile up here without end.
    if (outbox_.size() >= kMaxUnsent) return Abort();
    outbox_.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (outbox_.size() == 1) Write();
  }

  void Write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->outbox_.clear();
                        return self->Closed();
                      }
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->Write();
                    });
  }

  // The peer is gone: its pairing requests go with it, so nobody approves a token nobody gets.
  // (A write on its way keeps its message until it ends.)
  // Its calls too: nobody is left to take their answers, and the reader is free sooner.
  void Closed() {
    if (closed_) return;
    closed_ = true;
    Unsubscribe();
    const std::set<std::uint64_t> tickets = std::move(pair_tickets_);
    pair_tickets_.clear();
    for (std::uint64_t ticket : tickets) shared_.pairing->Cancel(ticket);
    const std::set<Worker::Ticket> calls = std::move(call_tickets_);
    call_tickets_.clear();
    for (Worker::Ticket ticket : calls) shared_.worker->Cancel(ticket);
  }

  void Abort() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    Closed();
  }

  Shared& shared_;
  Slot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string origin_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::set<std::uint64_t> pair_tickets_;
  std::set<Worker::Ticket> call_tickets_;  // queued or running
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------------
// HTTP

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Shared& shared, tcp::socket socket, Slot slot)
      : shared_(shared), slot_(std::move(slot)), stream_(std::move(socket)) {}

  void Start() {
    slot_.Register(
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->Abort();
        },
        stream_.socket());
    Read();
  }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(shared_.options.max_request_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.max_header_bytes));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  // Between requests on a kept-alive connection: the idle time-out until the next request's
  // first bytes, then the request deadline.
  void AwaitNext() {
    slot_.table().Idle(slot_.id(), shared_.Now());
    if (buffer_.size() > 0) return NextArrived();
    stream_.async_read_some(buffer_.prepare(1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->Close();
                              self->NextArrived();
                            });
  }

  void NextArrived() {
    slot_.table().Receiving(slot_.id(), shared_.Now());
    Read();
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      return Reply(ec == http::error::body_limit ? http::status::payload_too_large
                                                 : http::status::request_header_fields_too_large,
                   ErrorReply(nullptr, "too_large", "request too large"), false);
    }
    if (IsMalformedRequest(ec)) {
      return Reply(http::status::bad_request, ErrorReply(nullptr, "bad_request", ec.message()),
                   false);
    }
    if (ec) return Close();
    slot_.table().StartWork(slot_.id());
    HttpRequest request = parser_->release();
    keep_alive_ = request.keep_alive();
    version_ = request.version();
    Route(std::move(request));
  }

  void Route(HttpRequest request) {
    if (RepeatsAHeader(request)) {
      return Reply(http::status::bad_request,
                   ErrorReply(nullptr, "bad_request", "a header that must be single is repeated"),
                   false);
    }
    // Host first: a rebinding page must learn nothing, not even whether its origin is allowed.
    auto host = request.find(http::field::host);
    if (host == request.end() || !HostAllowed(host->value(), shared_.port)) {
      return Reply(http::status::forbidden, ErrorReply(nullptr, "forbidden_host", "bad Host"),
                   false);
    }
    const std::string origin = OriginOf(request);
    if (!shared_.options.origins.Allows(origin)) {
      return Reply(http::status::forbidden,
                   ErrorReply(nullptr, "forbidden_origin", "origin not allowed"), false);
    }
    allowed_origin_ = origin;
    const std::string target(request.target());
    if (request.method() == http::verb::options && (target == "/call" || target == "/pair")) {
      return Preflight(request);
    }
    if (target == "/ws" && websocket::is_upgrade(request)) {
      auto session =
          std::make_shared<WebSocketSession>(shared_, std::move(stream_), origin, std::move(slot_));
      session->Accept(std::move(request));
      return;
    }
    if (target != "/call" && target != "/pair") {
      return Reply(http::status::not_found, ErrorReply(nullptr, "not_found", "no such path"), true);
    }
    if (request.method() != http::verb::post) {
      return Reply(http::status::method_not_allowed,
                   ErrorReply(nullptr, "method_not_allowed", "use POST"), true);
    }
    if (target == "/pair") return Pair();
    Call(request.body());
  }

  void Preflight(const HttpRequest& request) {
    HttpResponse response{http::status::no_content, version_};
    response.set(http::field::access_control_allow_methods, "POST");
    response.set(http::field::access_control_allow_headers, "Content-Type");
    response.set(http::field::access_control_max_age, "600");
    // Chromium asks before a public page may reach a loopback address.
    if (request["Access-Control-Request-Private-Network"] == "true") {
      response.set("Access-Control-Allow-Private-Network", "true");
    }
    Send(std::move(response));
  }

  // Waits for the user's answer while watching the connection: a caller that goes away takes
  // its request with it. The request's code goes ahead in an interim answer (102, header
  // Mireq-Pairing-Code), for the caller to show its user; HTTP/1.0 has no interim answers.
  void Pair() {
    const WaitingRequest request = RequestPairing<HttpSession>(
        shared_, allowed_origin_, weak_from_this(),
        [](HttpSession& self, PairOutcome outcome, const std::string& token) {
          const http::status status = outcome == PairOutcome::kApproved ? http::status::ok
                                      : outcome == PairOutcome::kDenied
                                          ? http::status::forbidden
                                          : http::status::service_unavailable;
          Json reply = PairReply(nullptr, outcome, token);
          reply.erase("id");
          self.Answered(status, std::move(reply));
        });
    const std::uint64_t ticket = request.id;
    Pairing* pairing = shared_.pairing;
    gone_ = [pairing, ticket] { pairing->Cancel(ticket); };
    if (request.id == 0 || version_ < 11) return WatchCaller();
    auto interim = std::make_shared<std::string>(
        "HTTP/1.1 102 Processing\r\nMireq-Pairing-Code: " + request.code + "\r\n\r\n");
    asio::async_write(stream_, asio::buffer(*interim),
                      [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
                        if (ec) return self->CallerGone();
                        self->WatchCaller();
                      });
  }

  // The answer to the request being watched: the watch ends and sends it.
  void Answered(http::status status, Json reply) {
    answer_.emplace(status, std::move(reply));
    if (!watching_) return;
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }

  void CallerGone() {
    if (gone_) std::exchange(gone_, nullptr)();
    Close();
  }

  // While a pairing request or a call waits: a caller that goes away takes it with it.
  void WatchCaller() {
    if (answer_) return SendAnswer();
    watching_ = true;
    stream_.async_read_some(buffer_.prepare(1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->watching_ = false;
                              self->buffer_.commit(n);
                              if (self->answer_) return self->SendAnswer();
                              if (ec) return self->CallerGone();
                              // More bytes (the next request, early): kept for later while they
                              // fit.
                              if (self->buffer_.size() > self->shared_.options.max_header_bytes) {
                                return self->CallerGone();
                              }
                              self->WatchCaller();
                            });
  }

  void SendAnswer() {
    auto [status, reply] = std::move(*answer_);
    answer_.reset();
    gone_ = nullptr;
    Reply(status, reply, true);
  }

  void Call(const std::string& body) {
    Json error;
    std::optional<Request> request = ParseRequest(body, &error);
    if (!request || request->kind == Request::Kind::kPair ||
        request->kind == Request::Kind::kSubscribe ||
        request->kind == Request::Kind::kUnsubscribe) {
      if (request) {
        error = ErrorReply(request->id, "bad_request",
                           request->kind == Request::Kind::kPair ? "pair at /pair"
                                                                 : "subscribe over the WebSocket");
      }
      return Reply(http::status::bad_request, error, true);
    }
    if (!shared_.pairing->TokenValid(allowed_origin_, request->token)) {
      return Reply(http::status::unauthorized,
                   ErrorReply(request->id, "unauthorized", "pair first and send the token"), true);
    }
    slot_.table().MarkPaired(slot_.id());
    if (std::optional<Json> refused = RefusedByOperator(shared_.options, *request)) {
      return Reply(http::status::ok, *refused, true);
    }
    const Json id = request->id;
    auto self = shared_from_this();
    const std::optional<Worker::Queued> place = SubmitCall(
        shared_, allowed_origin_, std::move(*request),
        [self](Json reply) { self->Answered(http::status::ok, std::move(reply)); }, [] {});
    if (!place) {
      return Reply(http::status::service_unavailable, BusyReply(id, shared_.worker->queue_limit()),
                   true);
    }
    Worker* worker = shared_.worker.get();
    gone_ = [worker, ticket = place->ticket] { worker->Cancel(ticket); };
    WatchCaller();
  }

  void Reply(http::status status, const Json& body, bool cors) {
    HttpResponse response{status, version_};
    response.set(http::field::content_type, "application/json");
    response.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!cors) keep_alive_ = false;  // a refused peer gets no second try on this connection
    Send(std::move(response));
  }

  void Send(HttpResponse response) {
    response.set(http::field::server, "mireq-bridge");
    response.set(http::field::cache_control, "no-store");
    // Only an origin that passed the allow-list is ever named back.
    if (!allowed_origin_.empty()) {
      response.set(http::field::access_control_allow_origin, allowed_origin_);
      response.set(http::field::vary, "Origin");
    }
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    auto message = std::make_shared<HttpResponse>(std::move(response));
    slot_.table().Sending(slot_.id(), shared_.Now());
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec || !self->keep_alive_) return self->Close();
                        self->allowed_origin_.clear();
                        self->AwaitNext();
                      });
  }

  // Ends the connection after the last answer. What the peer still sends is read and dropped
  // until it closes (or the answer deadline passes): closing with unread bytes would reset the
  // connection and could lose the answer on its way.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->Drain();
                            });
  }

  void Abort() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  Shared& shared_;
  Slot slot_;
  beast::tcp_stream stream_;
  std::array<char, 512> drain_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string allowed_origin_;
  // The answer to a pairing request or a call that waited, and what ends it when its caller
  // goes first.
  std::optional<std::pair<http::status, Json>> answer_;
  std::function<void()> gone_;
  bool watching_ = false;  // a read watches the caller, to be cancelled when the answer comes
  bool keep_alive_ = false;
  unsigned version_ = 11;
};

TcpEnd EndOf(const tcp::endpoint& endpoint) {
  TcpEnd end;
  end.port = endpoint.port();
  const asio::ip::address address = endpoint.address();
  end.v6 = address.is_v6();
  if (end.v6) {
    end.address = address.to_v6().to_bytes();
  } else {
    const asio::ip::address_v4::bytes_type v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), end.address.begin());
  }
  return end;
}

bool OwnUsersPeer(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return false;
  const tcp::endpoint local = socket.local_endpoint(ec);
  if (ec) return false;
  return PeerAllowed(PeerUserOf(EndOf(peer), EndOf(local)));
}

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Shared& shared, tcp::acceptor acceptor)
      : shared_(shared), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        self->Admit(std::move(socket));
        return self->Accept();
      }
      // Out of file descriptors, say: trying again at once would only spin.
      self->retry_.expires_after(std::chrono::milliseconds(50));
      self->retry_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec) self->Accept();
      });
    });
  }

  void Close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void Admit(tcp::socket socket) {
    beast::error_code ignored;
    // Before anything else: another user's program gets nothing, not even a slot.
    if (!OwnUsersPeer(socket)) {
      socket.close(ignored);
      return;
    }
    const std::optional<ConnectionTable::Admission> admission = shared_.table.Admit(
        shared_.Now(), [this](ConnectionId id) { return shared_.Arriving(id); });
    if (!admission) {
      // Every slot is a paired page's or busy with a call: this one has to try again later.
      socket.close(ignored);
      return;
    }
    if (admission->evicted != 0) shared_.Close(admission->evicted);
    // Answers and progress messages are small writes in a row: without this, Nagle's
    // algorithm and the peer's delayed ACK hold each one back for tens of milliseconds.
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(shared_, std::move(socket), Slot(shared_, admission->id))
        ->Start();
  }

  Shared& shared_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_{acceptor_.get_executor()};
};

tcp::acceptor Bind(asio::io_context& io, const asio::ip::address& address, std::uint16_t port) {
  tcp::endpoint endpoint(address, port);
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  HoldAddressAlone(acceptor);
  if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor;
}

// On the network thread: what the sweep does.
void SweepNow(Shared& shared) {
  for (ConnectionId id : shared.table.Expired(shared.Now())) shared.Close(id);
  shared.origin_data.Purge();
}

void ScheduleSweep(Shared& shared, asio::steady_timer& timer) {
  timer.expires_after(shared.options.sweep_interval);
  timer.async_wait([&shared, &timer](beast::error_code ec) {
    if (ec) return;
    SweepNow(shared);
    ScheduleSweep(shared, timer);
  });
}

}  // namespace

struct Server::Impl {
  explicit Impl(ServerOptions options) : shared(std::move(options)) {}
  Shared shared;
  asio::steady_timer sweep_timer{shared.io};
  std::vector<std::shared_ptr<Listener>> listeners;
  std::thread thread;
  bool ipv6 = false;
  bool stopped = false;
};

Server::Server(ServerOptions options, std::unique_ptr<Worker> worker, Pairing& pairing)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->shared.worker = std::move(worker);
  impl_->shared.pairing = &pairing;
  // An origin the user revoked loses what it still had too.
  OriginData& data = impl_->shared.origin_data;
  pairing.OnRevoke([&data](const std::string& origin) { data.Forget(origin); });
}

Server::~Server() {
  Stop();
  impl_->shared.pairing->OnRevoke({});
}

void Server::Start() {
  Shared& shared = impl_->shared;
  std::optional<tcp::acceptor> bound;
  try {
    bound.emplace(Bind(shared.io, asio::ip::address_v4::loopback(), shared.options.port));
  } catch (const boost::system::system_error& e) {
    // In the standard library's terms, so that the program can tell a taken port by its code.
    if (e.code() == asio::error::address_in_use) {
      throw std::system_error(std::make_error_code(std::errc::address_in_use), e.what());
    }
    throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
  }
  tcp::acceptor v4 = std::move(*bound);
  shared.port = v4.local_endpoint().port();
  impl_->listeners.push_back(std::make_shared<Listener>(shared, std::move(v4)));
  if (shared.options.ipv6) {
    try {
      impl_->listeners.push_back(std::make_shared<Listener>(
          shared, Bind(shared.io, asio::ip::address_v6::loopback(), shared.port)));
      impl_->ipv6 = true;
    } catch (const boost::system::system_error& e) {
      std::cerr << "mireq-bridge: not listening on [::1]: " << e.what() << "\n";
    }
  }
  for (auto& listener : impl_->listeners) listener->Accept();
  if (shared.options.sweep_interval.count() > 0) ScheduleSweep(shared, impl_->sweep_timer);
  impl_->thread = std::thread([&shared] { shared.io.run(); });
}

void Server::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  Shared& shared = impl_->shared;
  // The worker first: its last answers still find the network thread running.
  shared.worker->Stop();
  shared.pairing->ExpireAll();
  asio::post(shared.io, [this] {
    impl_->sweep_timer.cancel();
    for (auto& listener : impl_->listeners) listener->Close();
  });
  if (impl_->thread.joinable()) {
    // Give the last answers their turn, then end every session.
    asio::post(impl_->shared.io, [&shared] { shared.io.stop(); });
    impl_->thread.join();
  }
}

void Server::Sweep() {
  std::promise<void> done;
  asio::post(impl_->shared.io, [this, &done] {
    SweepNow(impl_->shared);
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t Server::port() const {
  return impl_->shared.port;
}
bool Server::listening_on_ipv6() const {
  return impl_->ipv6;
}
Worker& Server::worker() {
  return *impl_->shared.worker;
}

}  // namespace mireq::bridge
