// Card events over the bridge's WebSocket: a paired page subscribes and hears cards placed and
// removed on the simulated reader, once each and in order, while its calls still run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/bridge_fixture.h"
#include "sim/ic_slots.h"
#include "sim/m1_card_model.h"
#include "sim/pboc_card.h"
#include "sim/stripe_head.h"

namespace mireq::bridge {
namespace {

// The next card event, skipping call progress.
Json NextEvent(WsClient& ws) {
  for (;;) {
    Json message = ws.Receive();
    if (message.is_null() || message.value("event", "") == "card") return message;
  }
}

Json Event(const char* action, const char* slot) {
  return Json{{"event", "card"}, {"action", action}, {"slot", slot}};
}

class CardEventsTest : public BridgeTest {
 protected:
  // A WebSocket of the paired page, subscribed.
  void Subscribe(WsClient& ws, const std::string& token) {
    ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
    ws.Send(Json{{"id", 1}, {"token", token}, {"subscribe", "card"}});
    const Json ack = ws.Receive();
    ASSERT_EQ(ack["id"], 1) << ack;
    ASSERT_EQ(ack["subscribed"], "card") << ack;
    ASSERT_EQ(ack["reader"], true) << ack;
    cards_ = ack["cards"];
  }
  Json cards_;  // what the answer to the subscription said the slots hold
};

TEST_F(CardEventsTest, CardsPlacedAndRemovedAreEachSeenOnceInOrder) {
  const std::string token = Pair();
  WsClient ws;
  Subscribe(ws, token);
  // The answer comes once the watcher knows the reader: a card placed after it is a change.
  EXPECT_EQ(cards_, (Json{{"contact", false}, {"contactless", false}, {"id", false}}));
  auto pboc = std::make_shared<sim::PbocCard>();
  reader().WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(pboc); });
  EXPECT_EQ(NextEvent(ws), Event("placed", "contact"));
  reader().WithReader([](sim::Reader& r) { r.state().ic.m1 = std::make_shared<sim::M1Card>(); });
  EXPECT_EQ(NextEvent(ws), Event("placed", "contactless"));
  reader().WithReader([](sim::Reader& r) {
    r.state().ic.contact.Remove();
    r.state().ic.m1.reset();
  });
  EXPECT_EQ(NextEvent(ws), Event("removed", "contact"));
  EXPECT_EQ(NextEvent(ws), Event("removed", "contactless"));

  // Nothing more: each change once. (The events' shape is compared whole above, so none
  // carries a UID, serial number or track.)
  ws.Send(Json{{"id", 2}, {"token", token}, {"unsubscribe", "card"}});
  EXPECT_EQ(ws.Receive(), (Json{{"id", 2}, {"unsubscribed", "card"}}));
}

TEST_F(CardEventsTest, TheIdCardComesAndGoesAndASwipeIsNoticedWithoutItsTracks) {
  const std::string token = Pair();
  WsClient ws;
  Subscribe(ws, token);
  PutIdCard("resident_id.card");
  EXPECT_EQ(NextEvent(ws), Event("placed", "id"));
  sim::SwipeStripe(reader(), sim::SampleStripeCard());
  EXPECT_EQ(NextEvent(ws), Event("swiped", "stripe"));
  reader().WithReader([](sim::Reader& r) { r.state().id.card.reset(); });
  EXPECT_EQ(NextEvent(ws), Event("removed", "id"));
  EXPECT_EQ(sim::StripeCycle(reader()), sim::CycleState::kArmed);

  // The last page gone, the watcher ends the read cycle it armed (before the next call runs).
  ws.Send(Json{{"id", 2}, {"token", token}, {"unsubscribe", "card"}});
  Json answer;
  do answer = ws.Receive();
  while (!answer.is_null() && answer.contains("event"));
  EXPECT_EQ(answer, (Json{{"id", 2}, {"unsubscribed", "card"}}));
  const Json version = Call(Json{{"id", 3}, {"method", "c_GetDllVersion"}}, token);
  EXPECT_EQ(version["result"], 0) << version;
  EXPECT_EQ(sim::StripeCycle(reader()), sim::CycleState::kIdle);
}

TEST_F(CardEventsTest, ACallWhileSubscribedRunsBetweenPollsWithItsOwnResult) {
  reader().WithReader(
      [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
  const std::string token = Pair();
  const Json power_on = {{"id", 7}, {"method", "c_ICCardPowerOn"}, {"params", {0, 5}}};
  const Json alone = Call(power_on, token);
  ASSERT_EQ(alone["result"], 0) << alone;

  WsClient ws;
  Subscribe(ws, token);
  for (int i = 0; i < 5; ++i) {
    Json request = power_on;
    request["id"] = 10 + i;
    request["token"] = token;
    ws.Send(request);
    Json got;
    do got = ws.Receive();
    while (!got.is_null() && (got.contains("progress") || got.contains("event")));
    EXPECT_EQ(got["id"], 10 + i);
    EXPECT_EQ(got["result"], alone["result"]) << got;
    EXPECT_EQ(got["properties"], alone["properties"]) << got;
  }
  // The watcher still runs after the calls.
  reader().WithReader([](sim::Reader& r) { r.state().ic.contact.Remove(); });
  EXPECT_EQ(NextEvent(ws), Event("removed", "contact"));
}

TEST_F(CardEventsTest, OnlyAPairedPageSubscribes) {
  WsClient ws;
  ASSERT_TRUE(ws.Connect(server_->port(), kAppOrigin, Host()));
  ws.Send(Json{{"id", 1}, {"subscribe", "card"}});
  EXPECT_EQ(ws.Receive()["error"]["code"], "unauthorized");
  ws.Send(Json{{"id", 2}, {"token", "not-a-token"}, {"subscribe", "card"}});
  EXPECT_EQ(ws.Receive()["error"]["code"], "unauthorized");
  // A page of an origin not allowed never gets the WebSocket.
  EXPECT_EQ(UpgradeStatus("https://evil.example", Host()), 403);
  // Over HTTP there is nothing to subscribe to.
  const std::string token = Pair();
  const HttpAnswer http =
      Post("/call", Json{{"id", 3}, {"token", token}, {"subscribe", "card"}}.dump());
  EXPECT_EQ(http.status, 400);
  WsClient other;
  ASSERT_TRUE(other.Connect(server_->port(), kAppOrigin, Host()));
  other.Send(Json{{"id", 4}, {"token", token}, {"subscribe", "stripe"}});
  EXPECT_EQ(other.Receive()["error"]["code"], "bad_request");
}

}  // namespace
}  // namespace mireq::bridge
