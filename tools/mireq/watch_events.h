// watch: what the reader's status calls said, turned into events (placed, removed, swiped,
// pulled, plugged) and their lines. Pure, for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output.h"

namespace mireq::cli {

struct ReaderStatus {
  bool contact = false;
  bool contactless = false;
  bool id = false;
};

struct WatchEvent {
  std::string event;  // "placed", "removed", "swiped", "pulled", "plugged"
  std::string slot;   // "contact", "contactless", "id", "stripe"; "" for the reader itself
};

// The events between two polls, in a fixed order (contact, contactless, id).
std::vector<WatchEvent> StatusChanges(const ReaderStatus& before, const ReaderStatus& after);

// A Result code that means the reader is gone (no device, no answer), not a card's absence.
bool LinkFailure(int code);

// One event as a line: "04:40:00.123  placed   contact" or its JSON object.
std::string EventLine(const WatchEvent& event, const std::string& time, bool json);

}  // namespace mireq::cli
