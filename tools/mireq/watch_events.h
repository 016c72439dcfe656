// watch: the events of the reader's status calls (host/control/card_events.h) as lines.
// Pure, for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/control/card_events.h"
#include "output.h"

namespace mireq::cli {

using control::LinkFailure;
using control::ReaderStatus;
using control::StatusChanges;
using WatchEvent = control::CardEvent;

// One event as a line: "04:40:00.123  placed   contact" or its JSON object.
std::string EventLine(const WatchEvent& event, const std::string& time, bool json);

}  // namespace mireq::cli
