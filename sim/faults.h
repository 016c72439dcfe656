// Faults the simulated reader can put on its replies, for tests and for trying a module
// against a misbehaving line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "sim/wire.h"

namespace mireq::sim {

struct Faults {
  std::chrono::milliseconds delay{0};  // before the first byte of a reply
  bool hold = false;                   // the reply waits until Simulator::ReleaseHeld()
  std::size_t split_at = 0;            // 0: in one piece; else the first piece has this many bytes
  std::chrono::milliseconds split_gap{20};  // pause between the two pieces
  bool corrupt_check = false;               // the reply's check byte is wrong
  std::size_t truncate_by = 0;              // this many bytes are cut off the end of the reply
  Bytes garbage;                            // sent before the reply's start character
  bool silence = false;                     // the reader ignores the command: no reply, no effect
  std::size_t long_length = 0;              // the reply's length field claims this many bytes more
  int replies = 0;  // how many commands these faults apply to; 0 means until changed
  int skip = 0;     // commands answered plainly first, before the faults begin

  bool Any() const {
    return delay.count() > 0 || hold || split_at > 0 || corrupt_check || truncate_by > 0 ||
           !garbage.empty() || silence || long_length > 0;
  }
};

// Applies one "name[=value]" item to faults, as the command line spells them:
//   delay=MS  hold  split=N  split-gap=MS  corrupt-check  truncate=N  garbage=HEX  silence
//   long-length=N
//   count=N (the faults apply to the next N commands)
//   skip=N (they begin after N more commands were answered plainly)
// Returns an empty text on success, else what is wrong.
std::string ApplyFaultItem(std::string_view item, Faults& faults);

// "delay=300 corrupt-check", or "none".
std::string DescribeFaults(const Faults& faults);

}  // namespace mireq::sim
