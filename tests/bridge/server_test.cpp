// The bridge over real loopback connections: what a page on another origin, a rebinding Host
// or a caller without the token meets; pairing; the busy queue; size limits; and card reads
// through the bridge against the simulated reader.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "session/reader_context.h"
#include "sim/pboc_card.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;
using boost::beast::http::verb;

// Pairing once at the start gives every bad request a valid token and an allowed origin, so the
// Host is the only thing left to refuse. Each bad host is tried on both POST targets and on the
// WebSocket upgrade, since a check present on one path says nothing about the others.
TEST_F(BridgeTest, ForeignHostsAreRefusedBeforeAnythingElse) {
  const std::string port = std::to_string(server_->port());
  const std::string token = Pair();
  const Json call = {
      {"id", 1}, {"method", "c_GetDllVersion"}, {"params", Json::array()}, {"token", token}};
  // Each value guards against a looser comparison. Ignoring the port would let port + 1 through,
  // and matching only the start of the name would let localhost.evil.example through. The bare
  // address without a port is refused as well.
  for (const std::string& host : std::vector<std::string>{
           "evil.example:" + port, "127.0.0.1", "127.0.0.1:" + std::to_string(server_->port() + 1),
           "localhost.evil.example:" + port, std::string()}) {
    for (const char* target : {"/call", "/pair"}) {
      const HttpAnswer answer = Request(verb::post, target, call.dump(), kAppOrigin, host);
      EXPECT_EQ(answer.status, 403) << host << target;
      EXPECT_EQ(answer.json["error"]["code"], "forbidden_host") << host;
      // The origin sent here is an allowed one, yet it is not echoed: the Host is judged before
      // the Origin, and without this header a browser keeps the reply from the page.
      EXPECT_FALSE(answer.allow_origin.has_value()) << host;
    }
    EXPECT_EQ(UpgradeStatus(kAppOrigin, host), 403) << host;
  }
  // The same upgrade with the right Host switches protocols (101), so the 403s above came from the
  // Host and not from a faulty handshake.
  EXPECT_EQ(UpgradeStatus(kAppOrigin, Host()), 101);
  // The rebinding attempts asked nobody anything.
  EXPECT_EQ(pair_requests_, 1);
  // Host names compare without regard to case, and localhost is accepted beside the numeric
  // address as long as the port is right.
  for (const std::string& host :
       std::vector<std::string>{"localhost:" + port, "LOCALHOST:" + port}) {
    EXPECT_EQ(Request(verb::post, "/call", call.dump(), kAppOrigin, host).status, 200) << host;
  }
}

// With two copies of a header, one step could check the first while another acts on the second.
// The server therefore refuses the repeat itself with 400, even when both copies agree, and does
// not try to choose between them.
TEST_F(BridgeTest, ARepeatedHostOriginLengthOrKeyIsRefusedBeforeAnythingElse) {
  const std::string port = std::to_string(server_->port());
  const std::string token = Pair();
  const std::string call =
      Json{{"id", 1}, {"token", token}, {"method", "c_GetDllVersion"}, {"params", Json::array()}}
          .dump();
  // This is the length of the very body that is posted, so the "same Content-Length twice" case is
  // refused for the repetition and not for a wrong size.
  const std::string length = std::to_string(call.size());
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The handshake is spelled out by hand because these cases go through the plain Request helper,
  // which needs a complete upgrade before an extra header can be the only thing wrong with it.
  const Headers upgrade = {{"Upgrade", "websocket"},
                           {"Connection", "Upgrade"},
                           {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                           {"Sec-WebSocket-Version", "13"}};
  // Takes the list by value, so each case extends its own copy and the shared upgrade headers stay
  // as they are for the next one.
  auto with = [](Headers headers, const std::string& name, const std::string& value) {
    headers.emplace_back(name, value);
    return headers;
  };
  struct Case {
    const char* what;
    verb method;
    const char* target;
    Headers extra;  // after the fixture's own Host, Origin and Content-Length
  };
  const Case cases[] = {
      {"a second Host", verb::post, "/call", {{"Host", "evil.example:" + port}}},
      {"the same Host twice", verb::post, "/call", {{"Host", Host()}}},
      {"a second Host on pairing", verb::post, "/pair", {{"Host", "evil.example:" + port}}},
      {"a second Origin", verb::post, "/call", {{"Origin", "https://evil.example"}}},
      {"a second Origin on pairing", verb::post, "/pair", {{"Origin", "https://evil.example"}}},
      {"the same Content-Length twice", verb::post, "/call", {{"Content-Length", length}}},
      {"two Content-Lengths", verb::post, "/call", {{"Content-Length", "2"}}},
      {"a second Host on the upgrade", verb::get, "/ws", with(upgrade, "Host", "evil.example")},
      {"a second Origin on the upgrade", verb::get, "/ws",
       with(upgrade, "Origin", "https://evil.example")},
      {"two WebSocket keys", verb::get, "/ws",
       with(upgrade, "Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAA==")},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Request(c.method, c.target, c.method == verb::post ? call : "",
                                      kAppOrigin, Host(), c.extra);
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.json["error"]["code"], "bad_request") << c.what;
    // Even the allowed origin is not echoed, as the request is turned away before its origin
    // counts for anything.
    EXPECT_FALSE(answer.allow_origin.has_value()) << c.what;
  }
  // Two of the cases post to /pair, so a count still at 1, from the pairing at the top, shows that
  // neither of them reached the user.
  EXPECT_EQ(pair_requests_, 1);  // nobody was asked to pair
  // The same requests with each header once pass.
  EXPECT_EQ(Post("/call", call).status, 200);
  EXPECT_EQ(UpgradeStatus(kAppOrigin, Host()), 101);
}

// An origin has to match as a whole. The list varies one part at a time: a longer host that begins
// like an allowed one, http in place of https, and an added port. Browsers send "null" for pages
// without an origin of their own, such as sandboxed frames.
TEST_F(BridgeTest, OriginsOffTheListAreRefusedAndNeverEchoed) {
  for (const char* origin : {"", "https://evil.example", "null", "https://app.example.evil",
                             "http://app.example", "https://app.example:8443"}) {
    for (const char* target : {"/call", "/pair"}) {
      const HttpAnswer answer = Post(target, "{}", origin);
      EXPECT_EQ(answer.status, 403) << origin;
      EXPECT_EQ(answer.json["error"]["code"], "forbidden_origin") << origin;
      EXPECT_FALSE(answer.allow_origin.has_value()) << origin;
    }
    // The preflight is refused as well, so a browser would not go on to send the real request.
    const HttpAnswer preflight = Request(verb::options, "/call", "", origin, Host(),
                                         {{"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(preflight.status, 403) << origin;
    EXPECT_FALSE(preflight.allow_origin.has_value()) << origin;
    // Browsers do not apply the cross-origin rules to WebSockets, so the Origin check at the
    // upgrade is what keeps a foreign page out.
    EXPECT_EQ(UpgradeStatus(origin, Host()), 403) << origin;
  }
  EXPECT_EQ(pair_requests_, 0);
}

// Browsers can ask for private network access before a page from a public site may reach a
// loopback address. The answer must grant that as well as name the origin, or the real call is not
// sent.
TEST_F(BridgeTest, AnAllowedOriginGetsItsPreflightAnswered) {
  const HttpAnswer preflight = Request(verb::options, "/call", "", kAppOrigin, Host(),
                                       {{"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.allow_origin, std::optional<std::string>(kAppOrigin));
  EXPECT_EQ(preflight.allow_private_network, "true");
}

// A link or an image tag can cause a GET without any preflight, so the two POST targets answer it
// with 405 and no pairing starts. An unknown path gets 404 instead.
TEST_F(BridgeTest, NoGetChangesAnything) {
  for (const char* target : {"/call", "/pair"}) {
    const HttpAnswer answer = Request(verb::get, target, "", kAppOrigin, Host());
    EXPECT_EQ(answer.status, 405) << target;
  }
  EXPECT_EQ(pair_requests_, 0);
  EXPECT_EQ(Post("/elsewhere", "{}").status, 404);
}

// The denial comes first to show that a refused request yields no token at all. The approved
// tokens are then tried in right and wrong pairings of token and origin.
TEST_F(BridgeTest, PairingWaitsForTheUserAndTheTokenIsTheOriginsOwn) {
  pair_answer_ = PairAnswer::kDeny;
  const HttpAnswer denied = Post("/pair", "{}");
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.json["error"]["code"], "denied");
  EXPECT_FALSE(denied.json.contains("token"));

  pair_answer_ = PairAnswer::kApprove;
  const std::string token = Pair();
  ASSERT_EQ(token.size(), 64u);
  const std::string other_token = Pair(kOtherAllowedOrigin);
  const Json call = {{"id", 7}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};

  std::string wrong = token;
  // Writes 'a', or 'b' where an 'a' already stands, so the result differs from the token whatever
  // that character was, while the length stays the same.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string token;
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"no token", "", kAppOrigin, 401},
      {"one character off", wrong, kAppOrigin, 401},
      {"cut short", token.substr(0, 32), kAppOrigin, 401},
      {"another origin's token", other_token, kAppOrigin, 401},
      {"its own token", token, kAppOrigin, 200},
      {"the other origin with its own", other_token, kOtherAllowedOrigin, 200},
  };
  for (const Case& c : cases) {
    Json request = call;
    // For the "no token" case the field is left out altogether, not sent as an empty string.
    if (!c.token.empty()) request["token"] = c.token;
    const HttpAnswer answer = Post("/call", request.dump(), c.origin);
    EXPECT_EQ(answer.status, c.status) << c.what;
    // Unlike a foreign origin, an allowed one may read its 401, so the page can tell that it has
    // to pair again.
    EXPECT_EQ(answer.allow_origin, std::optional<std::string>(c.origin)) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(answer.json["error"]["code"], "unauthorized") << c.what;
    } else {
      EXPECT_EQ(answer.json["id"], 7) << c.what;
      EXPECT_TRUE(answer.json["result"].is_number_integer()) << c.what;
    }
  }

  // Pairing again replaces the token: the old one stops working.
  const std::string renewed = Pair();
  // Only one token per origin is live: the next two calls differ in nothing but the token, and the
  // first is refused.
  EXPECT_NE(renewed, token);
  EXPECT_EQ(Call(call, token)["error"]["code"], "unauthorized");
  EXPECT_EQ(Call(call, renewed)["id"], 7);
}

// Which standard (PC/SC) reader the IC card calls reach is the bridge operator's choice: a page
// could otherwise name any card reader on the machine. Let pages choose, and the call still needs
// the origin's token like every other reader call.
TEST_F(BridgeTest, ChoosingAPcscReaderIsTheOperatorsUnlessLetAndNeedsTheToken) {
  const Json choose = {{"id", 8}, {"method", "c_Mireq_UsePcscReader"}, {"params", {"*"}}};
  const std::string token = Pair();
  // The token is valid here, so the refusal comes from the option and not from a missing pairing.
  // The WebSocket path below must give the same answer, or a page could use it to get round the
  // rule.
  const Json refused = Call(choose, token);
  EXPECT_EQ(refused["error"]["code"], "forbidden_member");
  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  Json over_ws = choose;
  over_ws["token"] = token;
  ws.Send(over_ws);
  EXPECT_EQ(ws.Receive()["error"]["code"], "forbidden_member");
  ws.Close();
  // The reader setting lives in the session and not in the reply, so it is checked directly: a
  // refused call must not have switched it on before failing.
  EXPECT_FALSE(session::Pcsc().enabled());

  ServerOptions options = Options();
  options.pages_choose_pcsc_reader = true;
  StartServer(options);
  // Letting pages choose lifts only the member rule. A call without a token still gets 401, and a
  // valid token sent from a foreign origin still gets 403.
  EXPECT_EQ(Post("/call", choose.dump()).status, 401);
  const std::string let_token = Pair();
  Json with_token = choose;
  with_token["token"] = let_token;
  EXPECT_EQ(Post("/call", with_token.dump(), "https://evil.example").status, 403);
  // Still off after both refusals, so the change seen at the end can only come from the one
  // accepted call.
  EXPECT_FALSE(session::Pcsc().enabled());
  EXPECT_EQ(Call(choose, let_token)["result"], 0);
  EXPECT_TRUE(session::Pcsc().enabled());
}

// With kNone nobody answers the pairing, so each request stays waiting until its connection goes.
// Both transports are tried, as each has to notice the lost caller.
TEST_F(BridgeTest, APairingWhoseCallerLeftEndsAndTheLiveTokenStays) {
  const std::string token = Pair();
  const Json call = {{"id", 7}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  pair_answer_ = PairAnswer::kNone;
  {
    RawClient page(server_->port());
    page.Send("POST /pair HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + kAppOrigin +
              "\r\nContent-Length: 2\r\n\r\n{}");
    // The request must be seen waiting before the connection is dropped. Otherwise the wait for 0
    // could succeed before the request had even arrived, and would prove nothing.
    AwaitWaitingPairings(1);
  }  // the page went away
  AwaitWaitingPairings(0);
  {
    WsClient page;
    ASSERT_TRUE(page.Connect(server_->port(), kAppOrigin, Host()));
    page.Send({{"id", 1}, {"pair", true}});
    AwaitWaitingPairings(1);
    page.Close();
  }
  AwaitWaitingPairings(0);
  // A late approval finds nobody, so the token in use is not replaced by one nobody receives.
  EXPECT_EQ(pairing_.Approve(kAppOrigin).kind, Pairing::Approval::Kind::kNone);
  EXPECT_EQ(Call(call, token)["id"], 7);
}

TEST_F(BridgeTest, OneApprovalGivesTheTokenToTheOneRequestWhoseCodeItNames) {
  pair_answer_ = PairAnswer::kNone;
  WsClient page;
  ASSERT_TRUE(page.Connect(server_->port(), kAppOrigin, Host()));
  page.Send({{"id", 1}, {"pair", true}});
  const Json asked = page.Receive();
  ASSERT_EQ(asked["progress"], "pairing") << asked;
  // The code tells apart requests from the same origin, so the user can approve the one whose code
  // the page shows.
  const std::string code = asked["code"];
  // Another program sends the same origin's request at the same time.
  std::future<HttpAnswer> other =
      std::async(std::launch::async, [this] { return Post("/pair", "{}"); });
  // Both requests have to be waiting before the approval. With only one there, approving by origin
  // alone would not be ambiguous.
  AwaitWaitingPairings(2);
  // The origin alone matches two requests, so this approval picks neither and both go on waiting.
  EXPECT_EQ(pairing_.Approve(kAppOrigin).kind, Pairing::Approval::Kind::kSeveral);
  ASSERT_EQ(pairing_.Approve(kAppOrigin, code).kind, Pairing::Approval::Kind::kApproved);
  const Json paired = page.Receive();
  ASSERT_TRUE(paired.contains("token")) << paired;
  const std::string token = paired["token"];
  // The other request still waits; when it ends it has no token, and it was shown its own code.
  const std::vector<WaitingRequest> left = pairing_.Waiting();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].code, code);
  // The cancel has to come before other.get(): the HTTP post returns only once its pairing has
  // ended, so the test would otherwise block here.
  ASSERT_TRUE(pairing_.Cancel(left[0].id));
  const HttpAnswer refused = other.get();
  EXPECT_EQ(refused.status, 503) << refused.body;
  // Searches the raw body, so the token would be found in whatever field it stood.
  EXPECT_EQ(refused.body.find(token), std::string::npos);
  EXPECT_EQ(refused.pairing_code, left[0].code);
  const Json call = {{"id", 7}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  EXPECT_EQ(Call(call, token)["id"], 7);
}

TEST_F(BridgeTest, OneOriginsFloodOfPairingsLeavesRoomForAnother) {
  pair_answer_ = PairAnswer::kNone;
  // Keeps both connections open for the whole test; a closed one would give up its waiting place
  // and the third request might then fit.
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 2; ++i) {
    flood.push_back(std::make_unique<RawClient>(server_->port()));
    flood.back()->Send("POST /pair HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + kAppOrigin +
                       "\r\nContent-Length: 2\r\n\r\n{}");
  }
  AwaitWaitingPairings(2);
  // A third of the same origin is turned away at once; another origin still gets in.
  const HttpAnswer third = Post("/pair", "{}");
  EXPECT_EQ(third.status, 503);
  EXPECT_EQ(third.json["error"]["code"], "too_many_waiting");
  // Switched to approval only after the flood is in place, so that the first two requests stay
  // unanswered and keep their places.
  pair_answer_ = PairAnswer::kApprove;
  EXPECT_EQ(Pair(kOtherAllowedOrigin).size(), 64u);
}

TEST_F(BridgeTest, DenyingOrRevokingAnOriginTakesItsTokenAway) {
  const Json call = {{"id", 7}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  const std::string other = Pair(kOtherAllowedOrigin);
  std::string token = Pair();
  // Refused while paired (a second pairing request, say): the old token goes too.
  const Pairing::Refusal refusal = pairing_.Deny(kAppOrigin);
  EXPECT_EQ(refusal.answered, 0u);
  EXPECT_TRUE(refusal.revoked);
  EXPECT_EQ(Call(call, token)["error"]["code"], "unauthorized");
  token = Pair();
  EXPECT_EQ(Call(call, token)["id"], 7);
  EXPECT_TRUE(pairing_.Revoke(kAppOrigin));
  // The second call finds nothing left to take away and says so.
  EXPECT_FALSE(pairing_.Revoke(kAppOrigin));
  EXPECT_EQ(Call(call, token)["error"]["code"], "unauthorized");
  // The other origin is not touched.
  EXPECT_EQ(Call(call, other, kOtherAllowedOrigin)["id"], 7);
  EXPECT_EQ(pairing_.Paired(), std::vector<std::string>{kOtherAllowedOrigin});
}

TEST_F(BridgeTest, WebSocketPairsAndEveryMessageCarriesTheToken) {
  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  ws.Send({{"id", 1}, {"method", "c_GetDllVersion"}, {"params", Json::array()}});
  // The refusal does not close the connection: the pairing that follows uses the same socket.
  EXPECT_EQ(ws.Receive()["error"]["code"], "unauthorized");
  ws.Send({{"id", 2}, {"pair", true}});
  const Json asked = ws.Receive();
  EXPECT_EQ(asked["progress"], "pairing") << asked;
  EXPECT_EQ(asked.value("code", std::string()).size(), 6u) << asked;
  const Json paired = ws.Receive();
  ASSERT_TRUE(paired.contains("token")) << paired;
  const std::string token = paired["token"];
  ws.Send({{"id", 3}, {"token", token}, {"put", "psVer"}, {"value", "甲"}});
  // Even a property put goes through the worker's queue, so it reports queued, then running, then
  // its result. The result is null because no method was called.
  EXPECT_EQ(ws.Receive(), (Json{{"id", 3}, {"progress", "queued"}, {"position", 1}}));
  EXPECT_EQ(ws.Receive(), (Json{{"id", 3}, {"progress", "running"}}));
  EXPECT_EQ(ws.Receive(),
            (Json{{"id", 3}, {"result", nullptr}, {"properties", {{"psVer", "甲"}}}}));
  // The token is checked on each message, not once per connection.
  ws.Send({{"id", 4}, {"token", token.substr(1)}, {"get", "psVer"}});
  // The error comes with no "queued" message before it, so a bad token is caught before the call
  // takes a place in the queue.
  EXPECT_EQ(ws.Receive()["error"]["code"], "unauthorized");
  ws.SendText("{not json");
  EXPECT_EQ(ws.Receive()["error"]["code"], "bad_request");
}

TEST_F(BridgeTest, CallsPastTheQueueLimitAreBusyAndTheOthersStillRun) {
  StartServer(/*queue_limit=*/2);
  const std::string token = Pair();
  // Keeps the worker occupied so that nothing leaves the queue. The held job does not count
  // towards the limit: with a limit of 2, ids 1 and 2 take positions 1 and 2, and id 3 is the
  // first to be busy.
  std::promise<void> gate = HoldWorker();

  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  for (int id = 1; id <= 3; ++id) {
    ws.Send(
        {{"id", id}, {"token", token}, {"method", "c_GetDllVersion"}, {"params", Json::array()}});
  }
  EXPECT_EQ(ws.Receive(), (Json{{"id", 1}, {"progress", "queued"}, {"position", 1}}));
  EXPECT_EQ(ws.Receive(), (Json{{"id", 2}, {"progress", "queued"}, {"position", 2}}));
  const Json busy = ws.Receive();
  EXPECT_EQ(busy["id"], 3);
  EXPECT_EQ(busy["error"]["code"], "busy");
  // Plain HTTP callers meet the same limit.
  const HttpAnswer http_busy =
      Post("/call", Json{{"id", 4}, {"token", token}, {"method", "c_GetDllVersion"}}.dump());
  EXPECT_EQ(http_busy.status, 503);
  EXPECT_EQ(http_busy.json["error"]["code"], "busy");

  gate.set_value();
  std::vector<Json> rest;
  // Two accepted calls give two messages each, running and then the result. They arrive in the
  // order sent, with one call finished before the next starts.
  for (int i = 0; i < 4; ++i) rest.push_back(ws.Receive());
  EXPECT_EQ(rest[0], (Json{{"id", 1}, {"progress", "running"}}));
  EXPECT_EQ(rest[1]["id"], 1);
  EXPECT_TRUE(rest[1].contains("result"));
  EXPECT_EQ(rest[2], (Json{{"id", 2}, {"progress", "running"}}));
  EXPECT_EQ(rest[3]["id"], 2);
  EXPECT_TRUE(rest[3].contains("result"));
}

TEST_F(BridgeTest, OversizedRequestsAreRefused) {
  StartServer(/*queue_limit=*/4, /*max_request=*/1024);
  const std::string token = Pair();
  // The limit is on the whole request and not on the value. With a 64-character token the compact
  // JSON around the value takes 108 bytes, so 1100 characters make 1208, over the limit of 1024,
  // while the 900 used below make 1008 and fit.
  Json big = {{"id", 1}, {"token", token}, {"put", "psVer"}, {"value", std::string(1100, 'x')}};
  const HttpAnswer answer = Post("/call", big.dump());
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.json["error"]["code"], "too_large");
  Json fits = big;
  fits["value"] = std::string(900, 'x');
  EXPECT_EQ(Post("/call", fits.dump()).status, 200);

  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  ws.Send(big);
  // Over WebSocket there is no error reply to read: the server closes the connection, and the
  // reason is in the close code.
  EXPECT_EQ(ws.Receive(), nullptr);
  EXPECT_EQ(ws.close_code(), 1009);  // message too big
}

TEST_F(BridgeTest, PowerOnThroughHttpReturnsTheChangedProperties) {
  // The card has to be in the contact slot before the call, as powering on reads its answer to
  // reset.
  reader().WithReader(
      [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
  const std::string token = Pair();
  const Json reply = Call({{"id", 1}, {"method", "c_ICCardPowerOn"}, {"params", {0, 5}}}, token);
  ASSERT_EQ(reply["result"], 0) << reply;
  const Json& properties = reply["properties"];
  ASSERT_TRUE(properties["pPowerOnData"].is_string()) << reply;
  const std::string atr = properties["pPowerOnData"];
  EXPECT_EQ(atr.substr(0, 2), "3B");
  // The data is hexadecimal text with two digits to a byte, so the length property, counted in
  // bytes, is half the string's size.
  EXPECT_EQ(properties["pPowerDataLen"], atr.size() / 2);
  // Just the properties this call changed come back, not the control's whole set.
  EXPECT_EQ(properties.size(), 2u) << reply;
}

TEST_F(BridgeTest, AnIdCardReadGoesToTheBridgesFolderAndComesBackAsBase64) {
  PutIdCard("resident_id.card");
  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  ws.Send({{"id", 1}, {"pair", true}});
  // The pairing progress with its code arrives before the token, so it has to be taken off the
  // socket first.
  EXPECT_EQ(ws.Receive()["progress"], "pairing");
  const std::string token = ws.Receive()["token"];
  // The page names a path; the bridge does not use it.
  const fs::path page_path = folder_ / "page" / "head.jpg";
  ws.Send({{"id", 2},
           {"token", token},
           {"method", "c_IDCardReadInfo"},
           {"params", {page_path.string(), 1, 1}}});
  EXPECT_EQ(ws.Receive()["progress"], "queued");
  EXPECT_EQ(ws.Receive()["progress"], "running");
  const Json reply = ws.Receive();
  ASSERT_EQ(reply["result"], 0) << reply.dump().substr(0, 400);
  const Json& properties = reply["properties"];
  EXPECT_EQ(properties["IDname"], "张三");
  EXPECT_EQ(properties["gender"], "男");
  EXPECT_EQ(properties["cardID"], "110101199001051239");
  const std::string head = reply["images"]["head"];
  // A JPEG begins with the bytes FF D8 FF, and those 24 bits in base64 are exactly these four
  // characters.
  EXPECT_EQ(head.substr(0, 4), "/9j/");  // a JPEG
  EXPECT_EQ(properties["headPhotoBase64"], head);
  EXPECT_FALSE(fs::exists(folder_ / "page"));
  EXPECT_TRUE(fs::is_empty(images_));  // nothing left behind
}

}  // namespace
}  // namespace mireq::bridge
