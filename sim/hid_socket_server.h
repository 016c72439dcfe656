// Serves the virtual HID device on a local SOCK_SEQPACKET socket, so that a program using the
// shared library reaches the simulated reader over HID: run the program with MIREQ_HID_SIM set
// to the socket's path. One client at a time; a new connection replaces the old one.
//
// Wire: whole reports, report ID first; on connecting the server first sends 4 bytes, the
// input and output report lengths (big-endian 16-bit each).
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "sim/simulator.h"

namespace mireq::sim {

class HidSocketServer {
 public:
  // Binds path (an old socket file there is replaced) and starts serving on a thread of its
  // own. Throws std::system_error when the socket cannot be set up.
  HidSocketServer(Simulator& simulator, std::string path);
  ~HidSocketServer();
  HidSocketServer(const HidSocketServer&) = delete;
  HidSocketServer& operator=(const HidSocketServer&) = delete;

  const std::string& path() const { return path_; }

 private:
  void Run();

  Simulator& simulator_;
  std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  unsigned long bound_inode_ = 0;  // of the socket we bound, the only file we remove
  std::thread thread_;
};

}  // namespace mireq::sim
