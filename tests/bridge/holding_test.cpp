// No page holds the reader: its time-outs are held to the bridge's longest wait, a call whose
// page went away leaves the queue, members that open windows are refused, and what a failed
// call says about the device stays with the origin that made it.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "bridge/bridge_fixture.h"
#include "core/last_error.h"

namespace mireq::bridge {
namespace {

Json StripeRead(std::int64_t timeout) {
  return {{"id", 1}, {"method", "c_MagStripeReadInfo"}, {"params", {0, 0, "", "", timeout}}};
}

TEST_F(BridgeTest, AHugeTimeOutIsHeldToTheLongestWait) {
  ServerOptions options = Options();
  options.max_wait = std::chrono::seconds(7);
  StartServer(std::move(options));
  const std::string token = Pair();
  // No stripe is swiped: the read waits its whole time, on the reader's (fake) clock.
  const std::int64_t before = clock_.NowMs();
  const Json reply = Call(StripeRead(2000000000), token);
  EXPECT_EQ(reply["result"], -3) << reply;
  const std::int64_t waited = clock_.NowMs() - before;
  // The read and its cancel command, each at most the longest wait (and the reader's slack).
  EXPECT_GE(waited, 7000);
  EXPECT_LE(waited, 2 * 7000 + 2000) << waited;
}

TEST(ClampWaits, TimeOutsAndAttemptsAboveTheLongestWaitAreCut) {
  struct Case {
    Json request;
    Json params;  // after
  };
  auto call = [](const char* method, Json params) {
    return Json{{"id", 1}, {"method", method}, {"params", std::move(params)}};
  };
  const Case cases[] = {
      {call("c_MagStripeReadInfo", {0, 0, "", "", 2000000000}), {0, 0, "", "", 60}},
      {call("c_MagStripeReadInfo", {0, 0, "", "", 30}), {0, 0, "", "", 30}},
      {call("c_MagStripeReadInfo", {0, 0, "", "", -1}), {0, 0, "", "", -1}},  // 10 s default
      {call("c_IDCardReadInfo", {"", 1000000, 1000000}), {"", 60, 200}},
      {call("c_IDCardReadInfo", {"", 5, 3}), {"", 5, 3}},
      {call("c_ICCardPowerOn", {0, 99999}), {0, 60}},
      {call("c_ICCardPowerOn", {0, "text"}), {0, "text"}},        // the table says what is wrong
      {call("c_Dev_Connect", {3, 48, 115200}), {3, 48, 115200}},  // no wait in it
  };
  for (const Case& c : cases) {
    Json error;
    std::optional<Request> request = ParseRequest(c.request.dump(), &error);
    ASSERT_TRUE(request) << error;
    ClampWaits(*request, 60);
    EXPECT_EQ(request->params, c.params) << c.request;
  }
  // Below the module's 10-second default, 0 and less are cut too.
  Json error;
  std::optional<Request> request = ParseRequest(call("c_ICCardPowerOn", {0, 0}).dump(), &error);
  ClampWaits(*request, 4);
  EXPECT_EQ(request->params, (Json{0, 4}));
}

TEST_F(BridgeTest, MembersThatOpenWindowsAreRefusedToPages) {
  const std::string token = Pair();
  for (const char* member : {"AboutBox", "c_GetFwVersion"}) {
    const Json reply = Call({{"id", 1}, {"method", member}, {"params", Json::array()}}, token);
    EXPECT_EQ(reply["error"]["code"], "forbidden_member") << member << reply;
  }
  // Without the token it learns nothing more.
  EXPECT_EQ(Call({{"id", 1}, {"method", "AboutBox"}}, "")["error"]["code"], "unauthorized");
}

// Once the queue has room again, a get is queued behind the held worker; then the worker goes on
// and the get shows that the put of the page that left never ran.
void ExpectTheGoneCallNeverRan(BridgeTest& test, std::uint16_t port, const std::string& host,
                               const std::string& token, std::promise<void>& gate) {
  (void)test;
  for (;;) {
    WsClient ws;
    ASSERT_TRUE(ws.Connect(port, kAppOrigin, host));
    ws.Send({{"id", 3}, {"token", token}, {"get", "psVer"}});
    const Json first = ws.Receive();
    if (first["progress"] == "queued") {
      gate.set_value();
      EXPECT_EQ(ws.Receive()["progress"], "running");
      EXPECT_EQ(ws.Receive()["value"], "");
      return;
    }
    // The network thread sees the close a moment later.
    ASSERT_EQ(first["error"]["code"], "busy") << first;
  }
}

TEST_F(BridgeTest, ACallWhosePageWentAwayLeavesTheQueue) {
  StartServer(1);  // one call may wait
  const std::string token = Pair();
  const Json put = {{"id", 1}, {"token", token}, {"put", "psVer"}, {"value", "gone"}};
  std::promise<void> gate = HoldWorker();
  {
    RawClient page(server_->port());
    const std::string body = put.dump();
    page.Send("POST /call HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + kAppOrigin +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // Queued once the next call finds the queue full.
    while (Call({{"id", 2}, {"get", "psVer"}}, token)["error"]["code"] != "busy") {
    }
  }  // the page went away
  ExpectTheGoneCallNeverRan(*this, server_->port(), Host(), token, gate);

  // A WebSocket's queued call goes with it too.
  gate = HoldWorker();
  {
    WsClient page;
    ASSERT_TRUE(page.Connect(server_->port(), kAppOrigin, Host()));
    page.Send(put);
    EXPECT_EQ(page.Receive()["progress"], "queued");
    page.Close();
  }
  ExpectTheGoneCallNeverRan(*this, server_->port(), Host(), token, gate);
}

TEST_F(BridgeTest, TheLastErrorTextAPageSeesIsItsOriginsOwn) {
  const std::string a = Pair(kAppOrigin);
  const std::string b = Pair(kOtherAllowedOrigin);
  // a's connect fails on a device path of its own.
  const Json failed = Call({{"id", 1}, {"method", "c_Dev_Connect"}, {"params", {97, 48, 9600}}}, a);
  ASSERT_NE(failed["result"], 0) << failed;
  const std::string detail = failed.value("detail", std::string());
  ASSERT_FALSE(detail.empty()) << failed;
  const Json text = {{"id", 2}, {"method", "c_Mireq_GetLastErrorText"}, {"params", Json::array()}};
  // b never sees it; a still does.
  EXPECT_EQ(Call(text, b, kOtherAllowedOrigin)["result"], "");
  EXPECT_EQ(Call(text, a)["result"], detail);
  EXPECT_EQ(Call(text, b, kOtherAllowedOrigin)["result"], "");
}

}  // namespace
}  // namespace mireq::bridge
