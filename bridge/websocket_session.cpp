#include "websocket_session.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <set>

#include "card_watcher.h"

namespace mireq::bridge::network {
namespace {

namespace websocket = beast::websocket;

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

}  // namespace

void AcceptWebSocket(Shared& shared, beast::tcp_stream stream, std::string origin, Slot slot,
                     HttpRequest request) {
  auto session = std::make_shared<WebSocketSession>(shared, std::move(stream), std::move(origin),
                                                    std::move(slot));
  session->Accept(std::move(request));
}

}  // namespace mireq::bridge::network
