// The simulator over a real pty: speed emulation, the recording and faults as a program on
// the other end of the line sees them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "support/line_client.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

using sim::Bytes;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

const std::string kSetRate9600 =
    "\x02"
    "00043001000031"
    "\x03";
const std::string kSetRate115200 =
    "\x02"
    "00043001000435"
    "\x03";
const Bytes kOkReply =
    B("\x02"
      "0002000000"
      "\x03");

using SimPtyTest = SimulatedReaderTest;

TEST_F(SimPtyTest, MasterSeesTheSpeedTheClientApplied) {
  LineClient client(line().path(), 115200);
  EXPECT_EQ(line().LineRate(), 115200);
  client.SetRate(9600);
  EXPECT_EQ(line().LineRate(), 9600);
}

TEST_F(SimPtyTest, AnswersOnlyAtItsOwnRateAndMovesAfterSetRate) {
  // The server takes a frame's rate from the line when it reads the frame, and bytes written
  // to a pty reach the master a little later: each frame must be heard before the client moves
  // the line, or it would be heard at the new rate.
  LineClient client(line().path(), 115200);
  client.Write(kSetRate115200);
  ASSERT_EQ(HeardLinesAtLeast(1).size(), 1u);
  EXPECT_TRUE(client.ReadQueued().empty()) << "the reader is at 9600, the line at 115200";

  client.SetRate(9600);
  client.Write(kSetRate115200);
  EXPECT_EQ(client.Read(kOkReply.size()), kOkReply) << "the reply still goes at 9600";
  line().Settle();
  EXPECT_EQ(reader().Rate(), 115200);

  client.Write(kSetRate9600);  // line still at 9600: now the wrong rate
  ASSERT_EQ(HeardLinesAtLeast(3).size(), 3u);
  EXPECT_TRUE(client.ReadQueued().empty());

  client.SetRate(115200);
  client.Write(kSetRate9600);
  EXPECT_EQ(client.Read(kOkReply.size()), kOkReply);
  line().Settle();
  EXPECT_EQ(reader().Rate(), 9600);

  EXPECT_EQ(HeardLines(), (std::vector<std::string>{
                              "115200 nibble 02 30 30 30 34 33 30 30 31 30 30 30 34 33 35 03",
                              "9600 nibble 02 30 30 30 34 33 30 30 31 30 30 30 34 33 35 03",
                              "9600 nibble 02 30 30 30 34 33 30 30 31 30 30 30 30 33 31 03",
                              "115200 nibble 02 30 30 30 34 33 30 30 31 30 30 30 30 33 31 03",
                          }));
  const std::vector<sim::Event> heard = Heard();
  EXPECT_EQ(heard[0].disposition, sim::Disposition::kWrongRate);
  EXPECT_EQ(heard[1].disposition, sim::Disposition::kAnswered);
  EXPECT_EQ(heard[2].disposition, sim::Disposition::kWrongRate);
  EXPECT_EQ(heard[3].disposition, sim::Disposition::kAnswered);
  // The last reply has been read, so any answer to the frames before it went out already.
  EXPECT_EQ(Replies(), (std::vector<sim::Bytes>{kOkReply, kOkReply}))
      << "the frames at the wrong rate got no answer";
}

TEST_F(SimPtyTest, RecordsEveryByteHeardInOrder) {
  LineClient client(line().path(), 9600);
  client.Write("\x55\x1b%A" + kSetRate9600);
  EXPECT_EQ(client.Read(kOkReply.size()), kOkReply);
  EXPECT_EQ(reader().ReceivedBytes(), B("\x55\x1b%A" + kSetRate9600));
  EXPECT_EQ(HeardLines(), (std::vector<std::string>{
                              "9600 noise 55",
                              "9600 ext-switch 1B 25 41",
                              "9600 nibble 02 30 30 30 34 33 30 30 31 30 30 30 30 33 31 03",
                          }));
}

TEST_F(SimPtyTest, HeldReplyWaitsForRelease) {
  sim::Faults faults;
  faults.hold = true;
  reader().SetFaults(faults);
  LineClient client(line().path(), 9600);
  client.Write(kSetRate9600);
  // A release counts only for replies already held: the frame must be heard before it, and
  // bytes written to a pty reach the reader side a little later.
  ASSERT_EQ(HeardLinesAtLeast(1).size(), 1u);
  EXPECT_TRUE(client.ReadQueued().empty());
  EXPECT_TRUE(Replies().empty()) << "held, nothing went out";
  reader().ReleaseHeld();
  EXPECT_EQ(client.Read(kOkReply.size()), kOkReply);
  EXPECT_EQ(Replies(), std::vector<sim::Bytes>{kOkReply});
}

TEST_F(SimPtyTest, FaultyRepliesReachTheLineAsShaped) {
  struct Case {
    const char* fault;
    Bytes expected;
  };
  const Case cases[] = {
      {"garbage=00FF", B(std::string("\x00\xFF", 2) + "\x02"
                                                      "0002000000"
                                                      "\x03")},
      {"corrupt-check", B("\x02"
                          "0002000001"
                          "\x03")},
      {"split=4", kOkReply},
  };
  LineClient client(line().path(), 9600);
  for (const Case& c : cases) {
    sim::Faults faults;
    ASSERT_EQ(sim::ApplyFaultItem(c.fault, faults), "");
    faults.split_gap = std::chrono::milliseconds(0);
    reader().SetFaults(faults);
    client.Write(kSetRate9600);
    EXPECT_EQ(client.Read(c.expected.size()), c.expected) << c.fault;
  }
}

TEST(SimPtyLink, SymlinkIsMadeAndRemoved) {
  const std::string link = ::testing::TempDir() + "mireq_sim_link_" + std::to_string(::getpid());
  {
    std::ofstream(link) << "not a link";
    sim::Simulator simulator;
    EXPECT_THROW(sim::PtyServer(simulator, {.link_path = link}), std::system_error)
        << "a regular file is never replaced";
    std::remove(link.c_str());
  }
  sim::Simulator simulator;
  {
    sim::PtyServer server(simulator, {.link_path = link});
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), server.path());
    LineClient client(link, 9600);
    client.Write(kSetRate9600);
    EXPECT_EQ(client.Read(kOkReply.size()), kOkReply);
  }
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link goes with the server";
}

TEST(SimPtyLink, WhatReplacedTheLinkStays) {
  const std::string link = ::testing::TempDir() + "mireq_sim_swap_" + std::to_string(::getpid());
  const std::string other = link + "_other";
  const auto replace_with_file = [&] {
    std::remove(link.c_str());
    std::ofstream(link) << "someone's file";
  };
  const auto replace_with_link = [&] {
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
  };
  for (const auto& replace :
       {std::function<void()>(replace_with_file), std::function<void()>(replace_with_link)}) {
    sim::Simulator simulator;
    {
      sim::PtyServer server(simulator, {.link_path = link});
      replace();
    }
    struct stat st {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0) << "only the link the server made is removed";
    std::remove(link.c_str());
  }
}

}  // namespace
}  // namespace mireq::testing
