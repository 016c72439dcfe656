#include "server.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calls.h"

namespace mireq::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// What every session shares.
struct Shared {
  // Before io: sessions that io still holds count themselves out when it goes.
  std::atomic<std::size_t> connections{0};
  ServerOptions options;
  std::uint16_t port = 0;
  std::unique_ptr<Worker> worker;
  Pairing* pairing = nullptr;
  asio::io_context io;
};

// Counts a connection for as long as its session lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(Shared& shared) : shared_(shared) { ++shared_.connections; }
  ~ConnectionSlot() { --shared_.connections; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  Shared& shared_;
};

std::string OriginOf(const HttpRequest& request) {
  auto it = request.find(http::field::origin);
  return it == request.end() ? std::string() : std::string(it->value());
}

// Runs request on the worker and hands the reply to answer on the network thread. started runs
// (also on the network thread) when the call's turn comes. Returns the queue position, or
// nullopt when the queue is full.
template <typename Answer, typename Started>
std::optional<std::size_t> SubmitCall(Shared& shared, Request request, Answer answer,
                                      Started started) {
  const std::filesystem::path folder = shared.options.image_folder;
  asio::io_context& io = shared.io;
  return shared.worker->Submit(
      [&io, folder, request = std::move(request), answer = std::move(answer),
       started = std::move(started)](control::CMireq_GetCardInfoCtrl* control) mutable {
        if (control == nullptr) {
          asio::post(io, [answer = std::move(answer), id = request.id]() mutable {
            answer(ErrorReply(id, "stopping", "the bridge is stopping"));
          });
          return;
        }
        asio::post(io, std::move(started));
        Json reply;
        try {
          reply = RunRequest(*control, request, folder);
        } catch (const std::exception& e) {
          reply = ErrorReply(request.id, "internal", e.what());
        }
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

// ---------------------------------------------------------------------------------------------
// WebSocket

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(Shared& shared, beast::tcp_stream stream, std::string origin)
      : shared_(shared), slot_(shared), ws_(std::move(stream)), origin_(std::move(origin)) {}

  void Accept(HttpRequest request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(shared_.options.max_request_bytes);
    ws_.set_option(
        websocket::stream_base::decorator([origin = origin_](websocket::response_type& r) {
          r.set(http::field::server, "mireq-bridge");
          r.set(http::field::access_control_allow_origin, origin);
          r.set(http::field::vary, "Origin");
        }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Read();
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
      // The peer broke the limit; say why before closing.
      ws_.async_close(websocket::close_reason(websocket::close_code::too_big, "message too big"),
                      [self = shared_from_this()](beast::error_code) {});
      return;
    }
    if (ec) {
      closed_ = true;
      return;
    }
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
    const Json id = request->id;
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(shared_.io);
    const std::optional<std::size_t> place = SubmitCall(
        shared_, std::move(*request),
        [self, timer](Json reply) {
          timer->cancel();
          self->Send(reply);
        },
        [self, timer, id] {
          self->Send(Json{{"id", id}, {"progress", "running"}});
          self->Tick(timer, id, 1);
        });
    if (!place) return Send(BusyReply(id, shared_.worker->queue_limit()));
    Send(Json{{"id", id}, {"progress", "queued"}, {"position", *place}});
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
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(shared_.io);
    asio::io_context& io = shared_.io;
    const std::uint64_t ticket = shared_.pairing->Request(
        origin_, [self, timer, id, &io](PairOutcome outcome, const std::string& token) {
          asio::post(io, [self, timer, id, outcome, token] {
            timer->cancel();
            self->Send(PairReply(id, outcome, token));
          });
        });
    if (ticket == 0) return;
    Pairing* pairing = shared_.pairing;
    timer->expires_after(shared_.options.pair_wait);
    timer->async_wait([pairing, ticket](beast::error_code ec) {
      if (!ec) pairing->Cancel(ticket);
    });
  }

  void Send(const Json& message) {
    if (closed_) return;
    outbox_.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (outbox_.size() == 1) Write();
  }

  void Write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->closed_ = true;
                        self->outbox_.clear();
                        return;
                      }
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->Write();
                    });
  }

  Shared& shared_;
  ConnectionSlot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string origin_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------------
// HTTP

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Shared& shared, tcp::socket socket)
      : shared_(shared), slot_(shared), stream_(std::move(socket)) {}

  void Start() { Read(); }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(shared_.options.max_request_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.max_header_bytes));
    stream_.expires_after(shared_.options.idle);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      keep_alive_ = false;
      return Reply(ec == http::error::body_limit ? http::status::payload_too_large
                                                 : http::status::request_header_fields_too_large,
                   ErrorReply(nullptr, "too_large", "request too large"), false);
    }
    if (ec) return Close();
    HttpRequest request = parser_->release();
    keep_alive_ = request.keep_alive();
    version_ = request.version();
    stream_.expires_never();
    Route(std::move(request));
  }

  void Route(HttpRequest request) {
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
      auto session = std::make_shared<WebSocketSession>(shared_, std::move(stream_), origin);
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

  void Pair() {
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(shared_.io);
    asio::io_context& io = shared_.io;
    const std::uint64_t ticket = shared_.pairing->Request(
        allowed_origin_, [self, timer, &io](PairOutcome outcome, const std::string& token) {
          asio::post(io, [self, timer, outcome, token] {
            timer->cancel();
            const http::status status = outcome == PairOutcome::kApproved ? http::status::ok
                                        : outcome == PairOutcome::kDenied
                                            ? http::status::forbidden
                                            : http::status::service_unavailable;
            Json reply = PairReply(nullptr, outcome, token);
            reply.erase("id");
            self->Reply(status, reply, true);
          });
        });
    if (ticket == 0) return;
    Pairing* pairing = shared_.pairing;
    timer->expires_after(shared_.options.pair_wait);
    timer->async_wait([pairing, ticket](beast::error_code ec) {
      if (!ec) pairing->Cancel(ticket);
    });
  }

  void Call(const std::string& body) {
    Json error;
    std::optional<Request> request = ParseRequest(body, &error);
    if (!request || request->kind == Request::Kind::kPair) {
      if (request) error = ErrorReply(request->id, "bad_request", "pair at /pair");
      return Reply(http::status::bad_request, error, true);
    }
    if (!shared_.pairing->TokenValid(allowed_origin_, request->token)) {
      return Reply(http::status::unauthorized,
                   ErrorReply(request->id, "unauthorized", "pair first and send the token"), true);
    }
    const Json id = request->id;
    auto self = shared_from_this();
    const std::optional<std::size_t> place = SubmitCall(
        shared_, std::move(*request),
        [self](Json reply) { self->Reply(http::status::ok, reply, true); }, [] {});
    if (!place) {
      Reply(http::status::service_unavailable, BusyReply(id, shared_.worker->queue_limit()), true);
    }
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
    stream_.expires_after(shared_.options.idle);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec || !self->keep_alive_) return self->Close();
                        self->allowed_origin_.clear();
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Shared& shared_;
  ConnectionSlot slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string allowed_origin_;
  bool keep_alive_ = false;
  unsigned version_ = 11;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Shared& shared, tcp::acceptor acceptor)
      : shared_(shared), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        if (self->shared_.connections.load() >= self->shared_.options.max_connections) {
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          // Answers and progress messages are small writes in a row: without this, Nagle's
          // algorithm and the peer's delayed ACK hold each one back for tens of milliseconds.
          beast::error_code ignored;
          socket.set_option(tcp::no_delay(true), ignored);
          std::make_shared<HttpSession>(self->shared_, std::move(socket))->Start();
        }
      }
      self->Accept();
    });
  }

  void Close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  Shared& shared_;
  tcp::acceptor acceptor_;
};

tcp::acceptor Bind(asio::io_context& io, const asio::ip::address& address, std::uint16_t port) {
  tcp::endpoint endpoint(address, port);
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor;
}

}  // namespace

struct Server::Impl {
  Shared shared;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::thread thread;
  bool ipv6 = false;
  bool stopped = false;
};

Server::Server(ServerOptions options, std::unique_ptr<Worker> worker, Pairing& pairing)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared.options = std::move(options);
  impl_->shared.worker = std::move(worker);
  impl_->shared.pairing = &pairing;
}

Server::~Server() {
  Stop();
}

void Server::Start() {
  Shared& shared = impl_->shared;
  tcp::acceptor v4 = Bind(shared.io, asio::ip::address_v4::loopback(), shared.options.port);
  shared.port = v4.local_endpoint().port();
  impl_->listeners.push_back(std::make_shared<Listener>(shared, std::move(v4)));
  if (shared.options.ipv6) {
    try {
      impl_->listeners.push_back(std::make_shared<Listener>(
          shared, Bind(shared.io, asio::ip::address_v6::loopback(), shared.port)));
      impl_->ipv6 = true;
    } catch (const std::system_error& e) {
      std::cerr << "mireq-bridge: not listening on [::1]: " << e.what() << "\n";
    }
  }
  for (auto& listener : impl_->listeners) listener->Accept();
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
    for (auto& listener : impl_->listeners) listener->Close();
  });
  if (impl_->thread.joinable()) {
    // Give the last answers their turn, then end every session.
    asio::post(impl_->shared.io, [&shared] { shared.io.stop(); });
    impl_->thread.join();
  }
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
