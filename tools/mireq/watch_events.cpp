#include "watch_events.h"

namespace mireq::cli {

std::string EventLine(const WatchEvent& event, const std::string& time, bool json) {
  if (json) {
    Json line = Json::object();
    line["event"] = event.event;
    if (!event.slot.empty()) line["slot"] = event.slot;
    line["time"] = time;
    return line.dump();
  }
  std::string text = time + "  " + event.event;
  if (!event.slot.empty()) {
    text.resize(time.size() + 2 + 9, ' ');
    text += event.slot;
  } else {
    text += " (the reader)";
  }
  return text;
}

}  // namespace mireq::cli
