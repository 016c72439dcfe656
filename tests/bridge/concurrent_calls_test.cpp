// The bridge's worker while pages call over several WebSockets at once and a program of the
// same process calls the module directly: every call gets the answer it gets alone.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "bridge/bridge_fixture.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"

namespace mireq::bridge {
namespace {

constexpr int kClients = 4;
constexpr int kCallsPerClient = 25;

// The final message of one call (a result or an error), after its progress messages.
Json Answer(WsClient& ws) {
  for (;;) {
    Json message = ws.Receive();
    if (!message.contains("progress")) return message;
  }
}

TEST_F(BridgeTest, CallsOverSeveralWebSocketsAndFromTheProgramAllGetTheirOwnAnswers) {
  reader().WithReader(
      [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
  const std::string token = Pair();
  const Json power_on = {{"id", 0}, {"method", "c_ICCardPowerOn"}, {"params", {0, 5}}};
  const Json alone = Call(power_on, token);
  ASSERT_EQ(alone["result"], 0) << alone;

  std::array<unsigned char, 256> version{};
  int version_length = 0;
  ASSERT_EQ(Dev_GetFirmVer(version.data(), &version_length), 0);
  const std::string firmware(version.begin(), version.begin() + version_length);

  std::mutex mutex;
  std::vector<std::string> wrong;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    if (wrong.size() < 10) wrong.push_back(std::move(what));
  };
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      WsClient ws;
      if (!ws.Connect(server_->port(), kAppOrigin, Host())) return note("no connection");
      for (int i = 0; i < kCallsPerClient; ++i) {
        Json request = power_on;
        request["id"] = c * 1000 + i;
        request["token"] = token;
        ws.Send(request);
        const Json got = Answer(ws);
        if (got["id"] != request["id"] || got["result"] != alone["result"] ||
            got["properties"] != alone["properties"]) {
          note(got.dump().substr(0, 120));
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kCallsPerClient; ++i) {
      std::array<unsigned char, 256> got{};
      int length = 0;
      if (Dev_GetFirmVer(got.data(), &length) != 0 ||
          std::string(got.begin(), got.begin() + length) != firmware) {
        note("Dev_GetFirmVer from the program");
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace mireq::bridge
