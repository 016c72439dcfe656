#include "sim/faults.h"

#include <charconv>

namespace mireq::sim {

namespace {

// The whole text must be a number: "12ms" fails because parsing stops after "12", and an empty
// text fails in from_chars. "-1" parses but is refused by the range. The upper limit also fits an
// int, so the casts in ApplyFaultItem lose nothing.
bool ParseCount(std::string_view text, long long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 3'600'000;
}

}  // namespace

std::string ApplyFaultItem(std::string_view item, Faults& faults) {
  const std::size_t eq = item.find('=');
  const std::string_view name = item.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
  const bool has_value = eq != std::string_view::npos;
  long long number = 0;
  auto need_number = [&]() -> std::string {
    if (!has_value || !ParseCount(value, number)) {
      return "fault '" + std::string(name) + "' needs a number (" + std::string(item) + ")";
    }
    return {};
  };
  auto no_value = [&]() -> std::string {
    return has_value ? "fault '" + std::string(name) + "' takes no value" : std::string();
  };

  std::string error;
  if (name == "delay") {
    if ((error = need_number()).empty()) faults.delay = std::chrono::milliseconds(number);
  } else if (name == "split") {
    if ((error = need_number()).empty()) faults.split_at = static_cast<std::size_t>(number);
  } else if (name == "split-gap") {
    if ((error = need_number()).empty()) faults.split_gap = std::chrono::milliseconds(number);
  } else if (name == "truncate") {
    if ((error = need_number()).empty()) faults.truncate_by = static_cast<std::size_t>(number);
  } else if (name == "long-length") {
    if ((error = need_number()).empty()) faults.long_length = static_cast<std::size_t>(number);
  } else if (name == "skip") {
    if ((error = need_number()).empty()) faults.skip = static_cast<int>(number);
  } else if (name == "count") {
    if ((error = need_number()).empty()) faults.replies = static_cast<int>(number);
  } else if (name == "garbage") {
    if (!has_value || !ParseHex(value, faults.garbage) || faults.garbage.empty()) {
      error = "fault 'garbage' needs hex bytes, e.g. garbage=FF55";
    }
  } else if (name == "hold") {
    if ((error = no_value()).empty()) faults.hold = true;
  } else if (name == "corrupt-check") {
    if ((error = no_value()).empty()) faults.corrupt_check = true;
  } else if (name == "silence") {
    if ((error = no_value()).empty()) faults.silence = true;
  } else {
    error = "unknown fault '" + std::string(name) + "'";
  }
  return error;
}

std::string DescribeFaults(const Faults& f) {
  std::string out;
  auto add = [&out](const std::string& item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  if (f.silence) add("silence");
  if (f.delay.count() > 0) add("delay=" + std::to_string(f.delay.count()));
  if (f.hold) add("hold");
  if (f.split_at > 0) {
    add("split=" + std::to_string(f.split_at));
    add("split-gap=" + std::to_string(f.split_gap.count()));
  }
  if (f.corrupt_check) add("corrupt-check");
  if (f.truncate_by > 0) add("truncate=" + std::to_string(f.truncate_by));
  if (f.long_length > 0) add("long-length=" + std::to_string(f.long_length));
  if (!f.garbage.empty()) add("garbage=" + HexText(f.garbage));
  if (out.empty()) return "none";
  if (f.replies > 0) add("count=" + std::to_string(f.replies));
  if (f.skip > 0) add("skip=" + std::to_string(f.skip));
  return out;
}

}  // namespace mireq::sim
