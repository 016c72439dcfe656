#include "link/trace.h"

#include "core/hex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mireq::trace {
namespace {

struct Settings {
  bool configured = false;
  bool enabled = false;
  bool full = false;
  std::FILE* file = nullptr;  // nullptr: standard error
};

Settings& State() {
  static Settings settings;
  return settings;
}

int& PersonalDepth() {
  static int depth = 0;
  return depth;
}

void Apply(std::string_view setting) {
  Settings& s = State();
  if (s.file != nullptr) std::fclose(s.file);
  s = Settings{};
  s.configured = true;
  if (setting.empty() || setting == "0") return;
  s.enabled = true;
  if (setting == "full" || setting.starts_with("full:")) {
    s.full = true;
    setting.remove_prefix(setting.size() > 4 ? 5 : 4);
  }
  if (setting.empty() || setting == "1") return;
  // Anything else names a file. Failing to open it leaves the trace on standard error rather
  // than silently losing it.
  const std::string path(setting);
  s.file = std::fopen(path.c_str(), "a");
}

Settings& Current() {
  Settings& s = State();
  if (!s.configured) {
    const char* env = std::getenv("MIREQ_DEBUG");
    Apply(env != nullptr ? env : "");
  }
  return s;
}

}  // namespace

bool Enabled() {
  return Current().enabled;
}

void Frame(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
           std::string_view note) {
  Settings& s = Current();
  if (!s.enabled) return;
  std::FILE* out = s.file != nullptr ? s.file : stderr;
  const bool hide = direction == Direction::kReceived && PersonalDepth() > 0 && !s.full;
  std::string line = "mireq ";
  line.append(link);
  line += direction == Direction::kSent ? " >" : " <";
  if (hide) {
    line += " (personal data, " + std::to_string(bytes.size()) + " bytes)";
  } else {
    line.reserve(line.size() + 3 * bytes.size() + 32);
    for (std::uint8_t b : bytes) {
      line += ' ';
      line += kHexDigits[b >> 4];
      line += kHexDigits[b & 0x0F];
    }
    line += " (" + std::to_string(bytes.size()) + " bytes)";
  }
  if (!note.empty()) {
    line += ' ';
    line.append(note);
  }
  line += '\n';
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

PersonalData::PersonalData() {
  ++PersonalDepth();
}
PersonalData::~PersonalData() {
  --PersonalDepth();
}

void Configure(std::string_view setting) {
  Apply(setting);
}

}  // namespace mireq::trace
