// The bridge served on a free loopback port, with the simulated reader behind it as the HID
// device (fake clock), and a plain HTTP and WebSocket client that sets Host and Origin as a
// browser (or an attacker's page) would.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "pairing.h"
#include "platform/fake_clock.h"
#include "server.h"
#include "sim/virtual_hid.h"
#include "support/simulated_reader.h"

namespace mireq::bridge {

inline constexpr char kAppOrigin[] = "https://app.example";
inline constexpr char kOtherAllowedOrigin[] = "http://localhost:8000";

struct HttpAnswer {
  int status = 0;
  std::optional<std::string> allow_origin;  // Access-Control-Allow-Origin, when sent
  std::string allow_private_network;
  std::string body;
  Json json;  // body parsed (null when it is not JSON)
};

// What a pairing request meets at the bridge.
enum class PairAnswer { kApprove, kDeny, kNone };

class BridgeTest : public mireq::testing::SimulatedReaderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server (SetUp does it with the defaults; call again after Restart's changes).
  void StartServer(std::size_t queue_limit = 4, std::size_t max_request = 64 * 1024);

  std::string Host() const;
  // One HTTP request on a fresh connection. An empty host or origin leaves the header out.
  HttpAnswer Request(boost::beast::http::verb verb, const std::string& target,
                     const std::string& body, const std::string& origin, const std::string& host,
                     const std::vector<std::pair<std::string, std::string>>& extra = {});
  HttpAnswer Post(const std::string& target, const std::string& body,
                  const std::string& origin = kAppOrigin) {
    return Request(boost::beast::http::verb::post, target, body, origin, Host());
  }
  // The HTTP status a WebSocket upgrade request on /ws gets.
  int UpgradeStatus(const std::string& origin, const std::string& host);
  // Pairs origin over HTTP (approved at the bridge) and returns its token.
  std::string Pair(const std::string& origin = kAppOrigin);
  // A request carrying the token, over HTTP; the reply's JSON.
  Json Call(Json request, const std::string& token, const std::string& origin = kAppOrigin);

  void PutIdCard(const std::string& fixture);

  std::unique_ptr<Server> server_;
  Pairing pairing_;
  PairAnswer pair_answer_ = PairAnswer::kApprove;
  int pair_requests_ = 0;
  platform::FakeClock clock_;
  std::unique_ptr<sim::VirtualHid> hid_;
  std::filesystem::path folder_;  // the test's current folder
  std::filesystem::path images_;  // the bridge's image folder
  std::filesystem::path previous_;
};

// A WebSocket client of the bridge.
class WsClient {
 public:
  // Connects and upgrades; false when the bridge refused.
  bool Connect(std::uint16_t port, const std::string& origin, const std::string& host);
  void Send(const Json& message);
  void SendText(const std::string& text);
  // The next message, skipping "waiting" progress (those come by the clock); null when the
  // bridge closed the connection, with the close code in close_code().
  Json Receive();
  int close_code() const { return close_code_; }

 private:
  boost::asio::io_context io_;
  std::optional<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
  boost::beast::flat_buffer buffer_;
  int close_code_ = 0;
};

}  // namespace mireq::bridge
