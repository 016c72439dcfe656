#include "prompt.h"

#include <vector>

namespace mireq::bridge {

void Prompt::Requested(const WaitingRequest& request) {
  std::lock_guard lock(mutex_);
  print_("\nmireq-bridge: " + request.origin + " asks to use the card reader (code " +
         request.code + ").\n");
  if (shown_.id == 0) {
    ShowNextLocked();
  } else {
    print_("  It is asked after " + shown_.origin + " (code " + shown_.code + ").\n");
  }
}

void Prompt::Answer(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (shown_.id != 0) {
    const bool yes = line == "y" || line == "Y" || line == "yes";
    const bool answered =
        yes ? pairing_.ApproveRequest(shown_.id) : pairing_.DenyRequest(shown_.id);
    const std::string which = shown_.origin + " (code " + shown_.code + ")";
    if (!answered) {
      print_("mireq-bridge: " + which + " is no longer waiting; nothing approved\n");
    } else {
      print_("mireq-bridge: " + which + (yes ? " approved\n" : " refused\n"));
    }
    shown_ = {};
  }
  ShowNextLocked();
}

void Prompt::ShowNextLocked() {
  const std::vector<WaitingRequest> waiting = pairing_.Waiting();
  if (waiting.empty()) {
    shown_ = {};
    return;
  }
  shown_ = waiting.front();
  print_("Allow " + shown_.origin + " to use the reader? Its page shows the code " + shown_.code +
         ". [y/N] ");
}

}  // namespace mireq::bridge
