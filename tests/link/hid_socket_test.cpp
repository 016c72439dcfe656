// The simulator's HID socket, as a program using the shared library reaches it through
// MIREQ_HID_SIM: the same HID link on a real local socket and the real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "link/hid_link.h"
#include "platform/posix/hid_hosts.h"
#include "sim/device_queries.h"
#include "sim/hid_socket_server.h"
#include "sim/simulator.h"

namespace mireq::link {
namespace {

const std::array<std::uint8_t, 8> kFirmwareQuery = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};

std::string SocketPath() {
  return "/tmp/mireq-hid-test-" + std::to_string(::getpid()) + ".sock";
}

TEST(HidSocket, FirmwareExchangeOverTheSocket) {
  sim::Simulator simulator;
  sim::HidSocketServer server(simulator, SocketPath());
  auto host = platform::MakeSocketHidHost(server.path());
  HidLink link(*host);
  std::array<std::uint8_t, 256> reply{};
  std::size_t length = 0;
  ASSERT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
  EXPECT_EQ(link.input_report_length(), 65u);
  EXPECT_EQ(link.output_report_length(), 65u);
  const std::string version(reply.begin() + 4, reply.begin() + length - 1);
  EXPECT_EQ(version, sim::kFirmwareVersion);
}

TEST(HidSocket, NoServerMeansNoReaderAndAServerLaterIsFound) {
  const std::string path = SocketPath();
  ::unlink(path.c_str());
  auto host = platform::MakeSocketHidHost(path);
  HidLink link(*host);
  std::array<std::uint8_t, 256> reply{};
  std::size_t length = 0;
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_E_OPEN_PORT_FAILED);

  sim::Simulator simulator;
  auto server = std::make_unique<sim::HidSocketServer>(simulator, path);
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);

  // The simulator goes away (the reader unplugged) and comes back.
  server.reset();
  EXPECT_NE(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
  server = std::make_unique<sim::HidSocketServer>(simulator, path);
  EXPECT_EQ(HidExchange(link, kFirmwareQuery, reply, length, 0), MIREQ_OK);
}

}  // namespace
}  // namespace mireq::link
