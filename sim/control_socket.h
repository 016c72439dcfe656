// A control socket for tests and demos: cards are placed and removed, a stripe is swiped,
// while the simulator serves. A local stream socket; each line in gets one line out:
//   place contact|contactless|id    "ok" (a card taken out earlier goes back; else the
//                                    simulator's default card of that slot)
//   remove contact|contactless|id   "ok"
//   swipe                           "ok" (the sample bank card is in the stripe head once)
// Anything else gets "error: ..." and the connection stays open.
#pragma once

#include <memory>
#include <string>

#include "sim/simulator.h"

namespace mireq::sim {

// What a control line does to the reader; the answer line without its newline.
std::string ApplyControl(Simulator& simulator, const std::string& line);

class ControlSocket {
 public:
  // Binds path (an old socket file there is replaced) and serves on a thread of its own.
  // Throws std::system_error when the socket cannot be set up.
  ControlSocket(Simulator& simulator, const std::string& path);
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mireq::sim
