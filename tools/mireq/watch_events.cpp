#include "watch_events.h"

namespace mireq::cli {

std::vector<WatchEvent> StatusChanges(const ReaderStatus& before, const ReaderStatus& after) {
  std::vector<WatchEvent> events;
  auto compare = [&](bool was, bool is, const char* slot) {
    if (was != is) events.push_back({is ? "placed" : "removed", slot});
  };
  compare(before.contact, after.contact, "contact");
  compare(before.contactless, after.contactless, "contactless");
  compare(before.id, after.id, "id");
  return events;
}

bool LinkFailure(int code) {
  // Opening failed, no reply in time, no reply at all, the port closed under the call.
  return code == -1 || code == -3 || code == -4 || code == -20;
}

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
