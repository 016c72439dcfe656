// The commands `mireq-bridge --approve/--deny/--revoke/--list` send to a running bridge, over
// its real Unix socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "approve_channel.h"
#include "pairing.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;

TEST(ApproveChannel, ApprovesDeniesRevokesAndLists) {
  // Short: a Unix socket path has room for about a hundred characters.
  const fs::path socket =
      fs::temp_directory_path() / ("mireq_channel_" + std::to_string(::getpid()) + ".sock");
  Pairing pairing;
  ApproveChannel channel(socket, pairing);
  std::string token_a;
  const WaitingRequest a =
      pairing.Request("https://a.example", [&](PairOutcome, const std::string& t) { token_a = t; });
  const WaitingRequest b =
      pairing.Request("https://b.example", [](PairOutcome, const std::string&) {});
  const WaitingRequest c =
      pairing.Request("https://c.example", [](PairOutcome, const std::string&) {});
  const WaitingRequest c2 =
      pairing.Request("https://c.example", [](PairOutcome, const std::string&) {});

  EXPECT_EQ(SendCommand(socket, "approve https://a.example"), "ok " + a.code);
  EXPECT_TRUE(pairing.TokenValid("https://a.example", token_a));
  EXPECT_EQ(SendCommand(socket, "approve https://a.example"), "none");
  EXPECT_EQ(SendCommand(socket, "list"),
            "paired https://a.example\nwaiting https://b.example code " + b.code +
                "\nwaiting https://c.example code " + c.code + "\nwaiting https://c.example code " +
                c2.code + "\nok");
  // Two of c wait: only the code says which.
  EXPECT_EQ(SendCommand(socket, "approve https://c.example"), "several 2");
  EXPECT_EQ(SendCommand(socket, "approve https://c.example " + c2.code), "ok " + c2.code);
  EXPECT_EQ(SendCommand(socket, "approve https://c.example " + c2.code), "none");
  EXPECT_EQ(SendCommand(socket, "revoke https://c.example"), "ok");
  EXPECT_EQ(SendCommand(socket, "deny https://b.example"), "ok 1");
  EXPECT_EQ(SendCommand(socket, "deny https://a.example"), "ok 0 revoked");
  EXPECT_FALSE(pairing.TokenValid("https://a.example", token_a));
  EXPECT_EQ(SendCommand(socket, "deny https://a.example"), "none");
  EXPECT_EQ(SendCommand(socket, "revoke https://a.example"), "none");
  EXPECT_EQ(SendCommand(socket, "approve https://c.example"), "ok " + c.code);
  EXPECT_EQ(SendCommand(socket, "revoke https://c.example"), "ok");
  EXPECT_EQ(SendCommand(socket, "list"), "ok");
  EXPECT_EQ(SendCommand(socket, "forget https://c.example"), "error: bad request");
  EXPECT_EQ(SendCommand(socket.string() + ".missing", "list").substr(0, 6), "error:");
}

}  // namespace
}  // namespace mireq::bridge
