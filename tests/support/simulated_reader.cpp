/*
 * Serves a simulated reader on a pty for each test and reads back its event log. SetUp puts the
 * pty's path in the environment before the test connects, and TearDown closes the link before
 * stopping the server. Heard and Replies let the server settle before they read the log, and the
 * line forms format what the frame forms return.
 */
#include "support/simulated_reader.h"

#include <chrono>
#include <cstdlib>

#include "Mireq_GetCardInfo.h"
#include "session/reader_context.h"
#include "support/module_state.h"

namespace mireq::testing {

void SimulatedReaderTest::SetUp() {
  simulator_ = std::make_unique<sim::Simulator>(sim::kRate9600);
  server_ = std::make_unique<sim::PtyServer>(*simulator_);
  ::setenv("MIREQ_COM3", server_->path().c_str(), 1);
  session::ResetReaderContext();
}

void SimulatedReaderTest::TearDown() {
  session::ResetReaderContext();  // closes the link before its pty goes away
  server_->Stop();
  ::unsetenv("MIREQ_COM3");
}

void SimulatedReaderTest::ConnectFresh(int baud) {
  ResetModuleState();
  reader().ClearFaults();
  // Rates other than 115200 set the reader to 9600, while Dev_Connect still gets baud as given.
  reader().SetRate(baud == 115200 ? sim::kRate115200 : sim::kRate9600);
  ASSERT_EQ(Dev_Connect(kComPort, '0', baud), 0);
}

std::vector<sim::Event> SimulatedReaderTest::Heard() {
  server_->Settle();
  return simulator_->Heard();
}

std::string HeardLine(const sim::Event& event) {
  return std::to_string(event.line_rate) + " " + sim::FamilyName(event.family) + " " +
         sim::SpacedHex(event.bytes);
}

std::vector<std::string> SimulatedReaderTest::HeardLines() {
  std::vector<std::string> lines;
  for (const sim::Event& event : Heard()) lines.push_back(HeardLine(event));
  return lines;
}

std::vector<sim::Bytes> SimulatedReaderTest::Replies() {
  server_->Settle();
  std::vector<sim::Bytes> replies;
  for (const sim::Event& event : simulator_->Events()) {
    // The log holds both directions; only frames the reader sent count as replies.
    if (event.direction == sim::Event::Direction::kSent) replies.push_back(event.bytes);
  }
  return replies;
}

std::vector<sim::Event> SimulatedReaderTest::HeardAtLeast(std::size_t count) {
  // The outcome is not checked: after 10 seconds a short list is returned, and the test's own
  // comparison has to notice.
  simulator_->HeardAtLeast(count, std::chrono::seconds(10));
  return Heard();
}

std::vector<std::string> SimulatedReaderTest::HeardLinesAtLeast(std::size_t count) {
  std::vector<std::string> lines;
  for (const sim::Event& event : HeardAtLeast(count)) lines.push_back(HeardLine(event));
  return lines;
}

}  // namespace mireq::testing
