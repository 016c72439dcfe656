// A gtest fixture with the simulated reader served on a pty that the module reaches as COM3
// (the environment variable MIREQ_COM3 names the pty). The Reader context starts fresh in
// every test and the link is closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/pty_server.h"
#include "sim/simulator.h"

namespace mireq::testing {

class SimulatedReaderTest : public ::testing::Test {
 protected:
  static constexpr int kComPort = 3;

  void SetUp() override;
  void TearDown() override;

  sim::Simulator& reader() { return *simulator_; }
  sim::PtyServer& line() { return *server_; }

  // Starts the module over and connects it at baud to the reader, set to the same rate with its
  // faults cleared: for tests that run many cases against one reader.
  void ConnectFresh(int baud);

  // Frames the reader heard so far, once what has reached the reader's side of the pty has been
  // handled. Bytes written to a pty get there a little later, so a frame nothing answers yet may
  // be missing: when the test knows how many frames there are, wait for them with HeardAtLeast.
  std::vector<sim::Event> Heard();
  // Heard frames as "<rate> <family> <bytes>" lines, the form tests compare.
  std::vector<std::string> HeardLines();
  // Heard and HeardLines once the reader has heard at least count frames (woken by the frame
  // itself; given up after some seconds so a module that never sends fails instead of hanging):
  // for a write the module makes just before returning, which may reach the reader later than
  // Settle can see. Frames still coming after the count are settled as Heard does.
  std::vector<sim::Event> HeardAtLeast(std::size_t count);
  std::vector<std::string> HeardLinesAtLeast(std::size_t count);
  // The replies the reader has put on the line so far, in order. Replies leave in the order of
  // the frames they answer, so once the client has read a later reply this list is final for
  // every earlier frame: "no answer" is proved here, not by finding the line empty for a while.
  std::vector<sim::Bytes> Replies();

 private:
  std::unique_ptr<sim::Simulator> simulator_;
  std::unique_ptr<sim::PtyServer> server_;
};

// "9600 nibble 02 30 30 ..." for one heard event.
std::string HeardLine(const sim::Event& event);

}  // namespace mireq::testing
