// What another local program can do to the bridge's connection slots: hold many silent
// connections, or connections stuck inside their request head. Deadlines run on the server's
// own clock, moved by the test and checked by Server::Sweep.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_fixture.h"

namespace mireq::bridge {
namespace {

using namespace std::chrono_literals;

const Json kVersionCall = {{"id", 1}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};

// Asks a paired WebSocket for a property and says whether an answer came.
bool Answers(WsClient& ws, const std::string& token) {
  ws.Send({{"id", 9}, {"token", token}, {"get", "Dll_Version"}});
  for (;;) {
    const Json message = ws.Receive();
    if (message.is_null()) return false;
    if (!message.contains("progress")) return message.contains("value");
  }
}

TEST_F(BridgeTest, SilentSocketsCannotKeepPagesFromTheReader) {
  const std::string token = Pair();
  WsClient page;  // a paired page, connected before the other program came
  ASSERT_TRUE(page.Connect(server_->port(), kAppOrigin, Host()));
  ASSERT_TRUE(Answers(page, token));

  // More silent connections than the bridge has slots; half of them stuck inside their head.
  const std::string head_start = "POST /call HTTP/1.1\r\nHost: " + Host() + "\r\n";
  std::vector<std::unique_ptr<RawClient>> pool;
  for (int i = 0; i < 150; ++i) {
    pool.push_back(std::make_unique<RawClient>(server_->port()));
    if (i % 2 == 1) pool.back()->Send(head_start);
  }
  // A call on a new connection is answered all the same, and so is the paired page.
  EXPECT_EQ(Call(kVersionCall, token)["result"], 0);
  EXPECT_TRUE(Answers(page, token));
  // Room was made by closing the oldest silent ones.
  EXPECT_TRUE(pool.front()->ClosedByBridge());

  // The rest go when the request deadline passes; the paired page stays.
  server_clock_.Advance(Options().request_deadline);
  server_->Sweep();
  for (std::size_t i = 0; i < pool.size(); ++i) {
    EXPECT_TRUE(pool[i]->ClosedByBridge()) << "connection " << i;
  }
  EXPECT_TRUE(Answers(page, token));
}

TEST_F(BridgeTest, SlowRequestsAndIdleConnectionsCloseOnTheServersClock) {
  const ServerOptions options = Options();
  const std::string head = "OPTIONS /call HTTP/1.1\r\nHost: " + Host() +
                           "\r\nOrigin: " + std::string(kAppOrigin) + "\r\n";
  RawClient slow(server_->port());
  slow.Send(head);
  RawClient slower(server_->port());
  slower.Send(head);
  RawClient kept_alive(server_->port());
  kept_alive.Send(head + "\r\n");
  EXPECT_EQ(kept_alive.Receive().substr(0, 12), "HTTP/1.1 204");
  WsClient unpaired;
  ASSERT_TRUE(unpaired.Connect(server_->port(), kAppOrigin, Host()));
  const std::string token = Pair();
  WsClient paired;
  ASSERT_TRUE(paired.Connect(server_->port(), kAppOrigin, Host()));
  ASSERT_TRUE(Answers(paired, token));

  // Just before the request deadline a slow head may still finish.
  server_clock_.Advance(options.request_deadline - 1ms);
  server_->Sweep();
  slow.Send("\r\n");
  EXPECT_EQ(slow.Receive().substr(0, 12), "HTTP/1.1 204");
  server_clock_.Advance(1ms);
  server_->Sweep();
  EXPECT_TRUE(slower.ClosedByBridge());

  // Idle connections go at the idle time-out, counted from their last request or message.
  server_clock_.Advance(options.idle - options.request_deadline);
  server_->Sweep();
  EXPECT_TRUE(kept_alive.ClosedByBridge());
  EXPECT_EQ(unpaired.Receive(), nullptr);
  // Not a paired page: it has longer.
  EXPECT_TRUE(Answers(paired, token));
  server_clock_.Advance(options.paired_idle - 1ms);
  server_->Sweep();
  EXPECT_TRUE(Answers(paired, token));
  server_clock_.Advance(options.paired_idle);
  server_->Sweep();
  EXPECT_EQ(paired.Receive(), nullptr);
}

TEST_F(BridgeTest, AWebSocketPeerThatNeverReadsIsClosedRatherThanQueuedFor) {
  RawClient peer(server_->port(), /*receive_buffer=*/4096);
  peer.Send("GET /ws HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + kAppOrigin +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_EQ(peer.Receive().substr(0, 12), "HTTP/1.1 101");
  // Masked text frames of "x" (a zero mask), each answered with an error the peer never reads.
  const std::string frame("\x81\x81\0\0\0\0x", 7);
  std::string frames;
  for (int i = 0; i < 1000; ++i) frames += frame;
  // Until the bridge gives up on it: how many frames that takes depends on how far the kernel
  // lets the bridge's send buffer grow and on how fast the bridge runs (about 600 batches under
  // the sanitizers, far fewer in a plain build); the bound only stops a bridge that never does.
  boost::system::error_code ec;
  for (int i = 0; i < 5000 && !ec; ++i) {
    try {
      peer.Send(frames);
    } catch (const boost::system::system_error& e) {
      ec = e.code();  // the bridge closed the connection already
    }
  }
  EXPECT_TRUE(peer.ClosedByBridge());
}

TEST_F(BridgeTest, ACallThatWaitsForTheCardIsNeverTimedOut) {
  const std::string token = Pair();
  std::promise<void> gate = HoldWorker();
  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  Json call = kVersionCall;
  call["token"] = token;
  ws.Send(call);
  EXPECT_EQ(ws.Receive()["progress"], "queued");
  server_clock_.Advance(Options().paired_idle * 2);
  server_->Sweep();
  gate.set_value();
  EXPECT_EQ(ws.Receive()["progress"], "running");
  EXPECT_EQ(ws.Receive()["result"], 0);
}

}  // namespace
}  // namespace mireq::bridge
