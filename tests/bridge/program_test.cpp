// mireq-bridge as a user runs it: a program on both loopback addresses, paired with the command
// it prints, its pairings listed and revoked from another process, calls reaching the reader
// on a serial port, and one bridge per port. The same tests run against the Windows program
// under Wine (tests/wine/run.sh; see program_fixture.h).
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>

#include "bridge/bridge_fixture.h"
#include "bridge/program_fixture.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;
using boost::beast::http::verb;

TEST_F(BridgeProgramTest, ListensOnBothLoopbackAddressesAndPairsWithThePrintedCommand) {
  auto bridge = StartBridge();
  const std::string port = std::to_string(port_);
  const std::string listening = bridge->Await(std::regex("listening on ([^\r\n]*)\r?\n"));
  ASSERT_NE(listening.find("http://127.0.0.1:" + port), std::string::npos) << bridge->Output();
  // Each address answers on its own; a foreign origin is refused on both.
  EXPECT_EQ(RequestAt(port_, verb::post, "/pair", "{}", "https://evil.example", "127.0.0.1:" + port)
                .status,
            403);
  if (listening.find("[::1]") != std::string::npos) {
    EXPECT_EQ(RequestAt(port_, verb::post, "/pair", "{}", "https://evil.example", "[::1]:" + port,
                        {}, "::1")
                  .status,
              403);
  } else {
    std::cout << "this machine has no [::1]: " << listening << "\n";
  }

  const std::string token = Pair(*bridge);
  ASSERT_EQ(token.size(), 64u);
  const auto [listed, list] = RunBridge({"--list"});
  EXPECT_EQ(listed, 0) << list;
  EXPECT_NE(list.find(std::string("paired ") + kAppOrigin), std::string::npos) << list;

  const Json call = {
      {"id", 1}, {"token", token}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  const std::string host = "localhost:" + port;
  EXPECT_EQ(RequestAt(port_, verb::post, "/call", call.dump(), kAppOrigin, host).json["result"], 0);
  const auto [revoked, said] = RunBridge({"--revoke", kAppOrigin});
  EXPECT_EQ(revoked, 0) << said;
  EXPECT_EQ(RequestAt(port_, verb::post, "/call", call.dump(), kAppOrigin, host).status, 401);
  EXPECT_EQ(RunBridge({"--revoke", kAppOrigin}).first, 1);
}

TEST_F(BridgeProgramTest, CallsReachTheReaderOnASerialPortAndPicturesComeBackAsBase64) {
  auto bridge = StartBridge();
  const std::string token = Pair(*bridge);
  WsClient ws;
  ASSERT_TRUE(ws.Connect(port_, kAppOrigin, "127.0.0.1:" + std::to_string(port_)));
  auto call = [&](int id, const std::string& method, Json params) {
    ws.Send({{"id", id}, {"token", token}, {"method", method}, {"params", params}});
    EXPECT_EQ(ws.Receive()["progress"], "queued");
    EXPECT_EQ(ws.Receive()["progress"], "running");
    return ws.Receive();
  };
  // COM n, extension port '0', 9600 baud.
  EXPECT_EQ(call(1, "c_Dev_Connect", {com_, 48, 9600})["result"], 0);
  const Json power = call(2, "c_ICCardPowerOn", {0, 5});
  ASSERT_EQ(power["result"], 0) << power;
  EXPECT_EQ(power["properties"]["pPowerOnData"].get<std::string>().substr(0, 2), "3B");
  // A COM port reads ID cards through the ID-reader library beside the program.
  const Json card = call(3, "c_IDCardReadInfo", {"C:\\page\\head.jpg", 1, 1});
  ASSERT_EQ(card["result"], 0) << card.dump().substr(0, 400);
  EXPECT_EQ(card["properties"]["cardID"], "110101199001051239");
  EXPECT_EQ(card["images"]["head"].get<std::string>().substr(0, 4), "/9j/");  // a JPEG
  if (!wine_) {
    EXPECT_TRUE(fs::is_empty(folder_ / "state" / "images"));
    EXPECT_TRUE(fs::is_empty(folder_ / "state" / "work"));
  }
  // Nothing of the card on the bridge's output.
  EXPECT_EQ(bridge->Output().find("110101199001051239"), std::string::npos) << bridge->Output();
}

TEST_F(BridgeProgramTest, ApproveNamesOneOfTwoWaitingRequestsByItsCode) {
  auto bridge = StartBridge();
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  auto ask = [&] {
    return std::async(std::launch::async, [&] {
      return RequestAt(port_, verb::post, "/pair", "{}", kAppOrigin, host);
    });
  };
  std::future<HttpAnswer> page = ask();
  bridge->Await(std::regex("--code ([0-9]{6})"));
  std::future<HttpAnswer> other = ask();
  const std::regex waiting("waiting [^ ]+ code ([0-9]{6})");
  std::string list;
  for (int tries = 0; tries < 500; ++tries) {
    list = RunBridge({"--list"}).second;
    if (std::distance(std::sregex_iterator(list.begin(), list.end(), waiting),
                      std::sregex_iterator()) == 2) {
      break;
    }
  }
  std::vector<std::string> codes;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), waiting);
       it != std::sregex_iterator(); ++it) {
    codes.push_back((*it)[1]);
  }
  ASSERT_EQ(codes.size(), 2u) << list;
  const auto [refused, why] = RunBridge({"--approve", kAppOrigin});
  EXPECT_EQ(refused, 1);
  EXPECT_NE(why.find("--code"), std::string::npos) << why;
  const auto [approved, said] = RunBridge({"--approve", kAppOrigin, "--code", codes[0]});
  EXPECT_EQ(approved, 0) << said;
  EXPECT_NE(said.find(codes[0]), std::string::npos) << said;
  const HttpAnswer paired = page.get();
  EXPECT_EQ(paired.status, 200) << paired.body;
  EXPECT_EQ(paired.pairing_code, codes[0]);
  // The other request gets nothing of it; refused, it ends.
  EXPECT_EQ(RunBridge({"--deny", kAppOrigin}).first, 0);
  const HttpAnswer denied = other.get();
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.pairing_code, codes[1]);
  EXPECT_FALSE(denied.json.contains("token"));
}

// A reader that never answers: a power-on waits its whole time-out. Bounded by RawClient's few
// seconds, which are far below the hour each call asks for.
TEST_F(BridgeProgramTest, ACallWhosePageLeftEndsAndTheBridgeStopsWithACallRunning) {
  auto bridge = StartBridge({"--max-wait", "3600"});
  const std::string token = Pair(*bridge);
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  auto request = [&](const Json& call) {
    const std::string body = call.dump();
    return "POST /call HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + kAppOrigin +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // An answer in pieces, each within RawClient's few seconds; empty when none came.
  auto answer_of = [](RawClient& client) {
    std::string answer;
    while (answer.find("\"result\"") == std::string::npos) {
      const std::string more = client.Receive();
      if (more.empty()) break;
      answer += more;
    }
    return answer;
  };
  auto call = [&](const std::string& method, Json params) {
    return Json{{"id", 1}, {"token", token}, {"method", method}, {"params", std::move(params)}};
  };
  StartSimulator({"--fault", "silence"});
  // The first connect to a silent reader fails (-1, it finds no answer); the next one only
  // opens the port.
  std::string connected;
  for (int attempt = 0; attempt < 3 && connected.find("\"result\":0") == std::string::npos;
       ++attempt) {
    RawClient connect(port_);
    connect.Send(request(call("c_Dev_Connect", {com_, 48, 9600})));
    connected = answer_of(connect);
  }
  ASSERT_NE(connected.find("\"result\":0"), std::string::npos) << connected;
  const Json power_on = call("c_ICCardPowerOn", {0, 3600});
  {
    RawClient page(port_);
    page.Send(request(power_on));
    // Running: a call behind it is queued (the WebSocket says so).
    WsClient ws;
    ASSERT_TRUE(ws.Connect(port_, kAppOrigin, host));
    ws.Send({{"id", 2}, {"token", token}, {"get", "psVer"}});
    EXPECT_EQ(ws.Receive()["progress"], "queued");
    ws.Close();
  }  // both pages went away
  // The reader is free again: the next call answers at once.
  RawClient next(port_);
  next.Send(request(call("c_GetDllVersion", Json::array())));
  EXPECT_NE(answer_of(next).find("\"result\":0"), std::string::npos) << bridge->Output();

  // Asked to stop while a page's call runs, the bridge ends that call and exits. (Wine ends on
  // SIGTERM itself, without a console event for the program.)
  if (wine_) return;
  RawClient holding(port_);
  holding.Send(request(power_on));
  const std::size_t from = bridge->Output().size();
  WsClient ws;
  ASSERT_TRUE(ws.Connect(port_, kAppOrigin, host));
  ws.Send({{"id", 3}, {"token", token}, {"get", "psVer"}});
  EXPECT_EQ(ws.Receive()["progress"], "queued");
  bridge->Stop();
  EXPECT_EQ(bridge->Wait(), 0) << bridge->Output().substr(from);
  EXPECT_EQ(bridge->Output().find("did not end in time", from), std::string::npos)
      << bridge->Output().substr(from);
}

TEST_F(BridgeProgramTest, ASecondBridgeOnTheSamePortDoesNotStart) {
  auto bridge = StartBridge();
  auto second = StartBridge();
  EXPECT_EQ(second->Wait(), 1) << second->Output();
  // It says why and what to do: another user's bridge finds the port taken the same way.
  EXPECT_NE(second->Output().find("is taken"), std::string::npos) << second->Output();
  EXPECT_NE(second->Output().find("--port"), std::string::npos) << second->Output();
  // The first still answers.
  EXPECT_EQ(RequestAt(port_, verb::post, "/pair", "{}", "https://evil.example",
                      "127.0.0.1:" + std::to_string(port_))
                .status,
            403);
}

}  // namespace
}  // namespace mireq::bridge
