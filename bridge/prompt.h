// The terminal prompt of a bridge in the foreground: one waiting pairing request at a time,
// shown with its origin and code, and the answer typed goes to the request shown, whatever
// arrived since. Thread-safe: requests arrive on the network thread, lines on the prompt's.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "pairing.h"

namespace mireq::bridge {

class Prompt {
 public:
  using Print = std::function<void(const std::string& text)>;

  Prompt(Pairing& pairing, Print print) : pairing_(pairing), print_(std::move(print)) {}

  // A new waiting request (from Pairing::OnRequest).
  void Requested(const WaitingRequest& request);
  // A line the user typed: "y", "Y" or "yes" approves the request shown, anything else
  // refuses it.
  void Answer(const std::string& line);

 private:
  void ShowNextLocked();

  Pairing& pairing_;
  Print print_;
  std::mutex mutex_;
  WaitingRequest shown_;  // id 0: none
};

}  // namespace mireq::bridge
