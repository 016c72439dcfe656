// A gtest fixture with the simulated reader behind the virtual HID device on a fake clock, for
// tests that start over with a new reader and a fresh module more than once in one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake_clock.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq::testing {

class SimulatedHidReaderTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A new reader on a new device, attached to a module that starts over.
  void Fresh();

  platform::FakeClock clock;
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<sim::VirtualHid> device;
};

}  // namespace mireq::testing
