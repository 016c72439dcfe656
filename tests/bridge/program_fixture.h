// mireq-bridge started as a program, as a user starts it, with the reader simulator on a
// serial port: the Linux build's by default, or a Windows build under Wine when
//   MIREQ_BRIDGE_PROGRAM   the program to start (mireq-bridge.exe)
//   MIREQ_BRIDGE_LOADER    what starts it (/usr/lib/wine/wine64)
//   MIREQ_BRIDGE_COM_LINK  where the simulator's port goes ($WINEPREFIX/dosdevices/com7)
// are set (tests/wine/run.sh sets them). Without the loader the bridge reaches the simulator
// through MIREQ_COM7.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_program.h"

namespace mireq::bridge {

using testing::ChildOptions;
using testing::ChildProgram;

class BridgeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the bridge on port_ allowing kAppOrigin; waits until it listens.
  std::unique_ptr<ChildProgram> StartBridge(const std::vector<std::string>& extra = {});
  // Runs the bridge program once with these arguments (--list, --revoke...) and its port and
  // state folder; the exit status and what it printed.
  std::pair<int, std::string> RunBridge(const std::vector<std::string>& args);
  // Pairs kAppOrigin: asks over HTTP, answers with the command the bridge printed, run as
  // printed in the user's shell; returns the token.
  std::string Pair(ChildProgram& bridge);
  // (Re)starts the simulator on the serial link, with these options added.
  void StartSimulator(const std::vector<std::string>& extra = {});
  // A path the bridge program can open: the Windows form (Z:\...) under Wine.
  std::string ProgramPath(const std::filesystem::path& path) const;

  bool wine_ = false;
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  std::filesystem::path link_;  // where the simulator's pty is linked
  int com_ = 7;
  std::unique_ptr<ChildProgram> sim_;
};

}  // namespace mireq::bridge
