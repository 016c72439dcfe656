// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include "bridge/bridge_fixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "idcard/head_photo.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"

namespace mireq::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using http::verb;

void BridgeTest::SetUp() {
  SimulatedReaderTest::SetUp();
  session::ResetCardSlots();
  hid_ = std::make_unique<sim::VirtualHid>(reader(), clock_);
  session::Hid().Attach(*hid_, clock_);
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) c = c == '/' ? '_' : c;
  folder_ = fs::path(::testing::TempDir()) / ("bridge_" + name);
  fs::remove_all(folder_);
  images_ = folder_ / "images";
  work_ = folder_ / "work";
  fs::create_directories(images_);
  fs::create_directories(work_);
  // The decoder is looked up beside the program: load it before the current folder moves.
  ASSERT_EQ(session::Context().photo_decoder.Prepare(idcard::PhotoChain::kSinglePhoto), 0);
  previous_ = fs::current_path();
  fs::current_path(work_);
  pairing_.OnRequest([this](const WaitingRequest& request) {
    ++pair_requests_;
    if (pair_answer_ == PairAnswer::kApprove) pairing_.ApproveRequest(request.id);
    if (pair_answer_ == PairAnswer::kDeny) pairing_.DenyRequest(request.id);
  });
  StartServer();
}

ServerOptions BridgeTest::Options(std::size_t max_request) {
  ServerOptions options;
  options.ipv6 = false;  // not every test machine has ::1
  EXPECT_TRUE(options.origins.Add(kAppOrigin));
  EXPECT_TRUE(options.origins.Add(kOtherAllowedOrigin));
  options.max_request_bytes = max_request;
  options.max_connections = 64;  // small enough for a test to fill
  options.image_folder = images_;
  options.work_folder = work_;
  options.clock = &server_clock_;
  options.sweep_interval = std::chrono::milliseconds(0);
  return options;
}

void BridgeTest::StartServer(std::size_t queue_limit, std::size_t max_request) {
  StartServer(Options(max_request), queue_limit);
}

void BridgeTest::StartServer(ServerOptions options, std::size_t queue_limit) {
  if (server_) server_->Stop();
  server_.reset();
  server_ = std::make_unique<Server>(
      std::move(options),
      std::make_unique<Worker>(std::make_unique<control::CMireq_GetCardInfoCtrl>(), queue_limit),
      pairing_);
  server_->Start();
}

void BridgeTest::TearDown() {
  if (server_) server_->Stop();
  server_.reset();
  fs::current_path(previous_);
  fs::remove_all(folder_);
  session::ResetCardSlots();
  SimulatedReaderTest::TearDown();
}

std::string BridgeTest::Host() const {
  return "127.0.0.1:" + std::to_string(server_->port());
}

HttpAnswer BridgeTest::Request(http::verb verb, const std::string& target, const std::string& body,
                               const std::string& origin, const std::string& host,
                               const std::vector<std::pair<std::string, std::string>>& extra) {
  return RequestAt(server_->port(), verb, target, body, origin, host, extra);
}

HttpAnswer RequestAt(std::uint16_t port, http::verb verb, const std::string& target,
                     const std::string& body, const std::string& origin, const std::string& host,
                     const std::vector<std::pair<std::string, std::string>>& extra,
                     const std::string& address) {
  asio::io_context io;
  tcp::socket socket(io);
  HttpAnswer answer;
  beast::error_code ec;
  const asio::ip::address to = address.empty() ? asio::ip::address(asio::ip::address_v4::loopback())
                                               : asio::ip::make_address(address);
  socket.connect(tcp::endpoint(to, port), ec);
  if (ec) {
    ADD_FAILURE() << "cannot connect to " << to << " port " << port << ": " << ec.message();
    return answer;
  }
  http::request<http::string_body> request{verb, target, 11};
  if (!host.empty()) request.set(http::field::host, host);
  if (!origin.empty()) request.set(http::field::origin, origin);
  if (verb == http::verb::post) request.set(http::field::content_type, "application/json");
  request.body() = body;
  request.prepare_payload();
  for (const auto& [name, value] : extra) request.insert(name, value);
  http::write(socket, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // Interim answers (a pairing request's code) come before the answer.
  for (;;) {
    response = {};
    http::read(socket, buffer, response, ec);
    if (ec) {
      ADD_FAILURE() << "no answer: " << ec.message();
      return answer;
    }
    if (response.result_int() / 100 != 1 || response.result_int() == 101) break;
    answer.pairing_code = std::string(response["Mireq-Pairing-Code"]);
  }
  answer.status = static_cast<int>(response.result_int());
  if (auto it = response.find(http::field::access_control_allow_origin); it != response.end()) {
    answer.allow_origin = std::string(it->value());
  }
  answer.allow_private_network = std::string(response["Access-Control-Allow-Private-Network"]);
  answer.body = response.body();
  answer.json = Json::parse(answer.body, nullptr, false);
  if (answer.json.is_discarded()) answer.json = nullptr;
  return answer;
}

std::promise<void> BridgeTest::HoldWorker() {
  std::promise<void> gate;
  auto running = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate.get_future().share();
  EXPECT_TRUE(server_->worker().Submit([running, open](control::CMireq_GetCardInfoCtrl*) {
    running->set_value();
    open.wait();
  }));
  running->get_future().wait();
  return gate;
}

std::string BridgeTest::Pair(const std::string& origin) {
  const HttpAnswer answer = Post("/pair", "{}", origin);
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json.value("token", std::string());
}

Json BridgeTest::Call(Json request, const std::string& token, const std::string& origin) {
  request["token"] = token;
  const HttpAnswer answer = Post("/call", request.dump(), origin);
  return answer.json;
}

void BridgeTest::AwaitWaitingPairings(std::size_t count) {
  // The request reaches the pairing from the network thread: wait for it, not for a time.
  while (pairing_.Waiting().size() != count) std::this_thread::yield();
}

void BridgeTest::PutIdCard(const std::string& fixture) {
  sim::VirtualIdCard card;
  std::string error;
  ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + fixture, card, error)) << error;
  reader().WithReader([&](sim::Reader& r) { r.state().id.card = card; });
}

int BridgeTest::UpgradeStatus(const std::string& origin, const std::string& host) {
  return Request(verb::get, "/ws", "", origin, host,
                 {{"Upgrade", "websocket"},
                  {"Connection", "Upgrade"},
                  {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                  {"Sec-WebSocket-Version", "13"}})
      .status;
}

RawClient::RawClient(std::uint16_t port, int receive_buffer) {
  socket_.open(tcp::v4());
  if (receive_buffer > 0)
    socket_.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
}

void RawClient::Send(const std::string& bytes) {
  asio::write(socket_, asio::buffer(bytes));
}

std::string RawClient::Receive() {
  pollfd poll_fd{socket_.native_handle(), POLLIN, 0};
  if (::poll(&poll_fd, 1, 5000) <= 0) return {};
  char bytes[4096];
  const ssize_t n = ::recv(socket_.native_handle(), bytes, sizeof bytes, 0);
  return n <= 0 ? std::string() : std::string(bytes, static_cast<std::size_t>(n));
}

bool RawClient::ClosedByBridge() {
  pollfd poll_fd{socket_.native_handle(), POLLIN, 0};
  for (;;) {
    if (::poll(&poll_fd, 1, 5000) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, 0);
    if (n <= 0) return true;  // end of stream or reset
    // An answer the bridge sent before closing: read on.
  }
}

void WsClient::Close() {
  beast::error_code ignored;
  ws_->next_layer().close(ignored);
}

bool WsClient::Connect(std::uint16_t port, const std::string& origin, const std::string& host) {
  ws_.emplace(io_);
  ws_->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  ws_->set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
    if (!origin.empty()) request.set(http::field::origin, origin);
  }));
  websocket::response_type response;
  beast::error_code ec;
  ws_->handshake(response, host, "/ws", ec);
  return !ec;
}

void WsClient::Send(const Json& message) {
  SendText(message.dump());
}

void WsClient::SendText(const std::string& text) {
  ws_->text(true);
  ws_->write(asio::buffer(text));
}

Json WsClient::Receive() {
  for (;;) {
    beast::error_code ec;
    buffer_.consume(buffer_.size());
    ws_->read(buffer_, ec);
    if (ec) {
      close_code_ = ws_->reason().code;
      return nullptr;
    }
    Json message = Json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false);
    if (message.is_object() && message.value("progress", "") == "waiting") continue;
    return message;
  }
}

}  // namespace mireq::bridge
