#include "http_session.h"

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "security.h"
#include "websocket_session.h"

namespace mireq::bridge::network {
namespace {

namespace websocket = beast::websocket;
using HttpResponse = http::response<http::string_body>;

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
      AcceptWebSocket(shared_, std::move(stream_), origin, std::move(slot_), std::move(request));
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

}  // namespace

void StartHttpSession(Shared& shared, tcp::socket socket, Slot slot) {
  std::make_shared<HttpSession>(shared, std::move(socket), std::move(slot))->Start();
}

}  // namespace mireq::bridge::network
