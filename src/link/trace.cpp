#include "link/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/hex.h"
#include "link/personal_data.h"
#include "platform/private_log.h"

namespace mireq::trace {
namespace {

constexpr std::string_view kFullPrefix = "full:";

struct Settings {
  bool configured = false;
  Level level = Level::kOff;
  std::FILE* file = nullptr;  // nullptr: standard error
  // What the last command on each link said about its reply.
  std::map<std::string, ExpectedReply, std::less<>> expected;
};

Settings& State() {
  static Settings settings;
  return settings;
}

void Refuse(std::string_view value, std::string_view why) {
  std::string line = "mireq: MIREQ_DEBUG=";
  line.append(value);
  line += ' ';
  line.append(why);
  line += "; no trace\n";
  std::fputs(line.c_str(), stderr);
}

void Apply(std::string_view text) {
  Settings& s = State();
  if (s.file != nullptr) std::fclose(s.file);
  s = Settings{};
  s.configured = true;
  const Setting setting = ParseSetting(text);
  if (!setting.problem.empty()) {
    Refuse(text, setting.problem);
    return;
  }
  if (setting.level == Level::kOff) return;
  if (!setting.path.empty()) {
    std::string problem;
    s.file = platform::OpenPrivateLog(setting.path, problem);
    if (s.file == nullptr) {
      Refuse(text, "names a file that " + problem);
      return;
    }
  }
  s.level = setting.level;
  if (s.level == Level::kFull) {
    std::FILE* out = s.file != nullptr ? s.file : stderr;
    std::fprintf(out, "%.*s\n", static_cast<int>(kFullWarning.size()), kFullWarning.data());
    std::fflush(out);
  }
}

Settings& Current() {
  Settings& s = State();
  if (!s.configured) {
    const char* env = std::getenv("MIREQ_DEBUG");
    Apply(env != nullptr ? env : "");
  }
  return s;
}

void AppendHex(std::string& line, std::span<const std::uint8_t> bytes) {
  line.reserve(line.size() + 3 * bytes.size() + 32);
  for (std::uint8_t b : bytes) {
    line += ' ';
    line += kHexDigits[b >> 4];
    line += kHexDigits[b & 0x0F];
  }
}

// " 02 30 ... (n bytes)", or for personal data below the full level its header only.
void AppendBytes(std::string& line, std::span<const std::uint8_t> bytes, const Redaction& redaction,
                 Level level) {
  const std::string count = std::to_string(bytes.size()) + " bytes";
  if (!redaction.personal || level == Level::kFull) {
    AppendHex(line, bytes);
    line += " (" + count + ")";
    return;
  }
  if (redaction.shown > 0) {
    AppendHex(line, bytes.first(std::min(redaction.shown, bytes.size())));
    line += " ...";
  }
  line += " (personal data, " + count;
  if (!redaction.card_number.empty()) line += ", card number " + redaction.card_number;
  line += ')';
}

void Write(Settings& s, std::string& line) {
  line += '\n';
  std::FILE* out = s.file != nullptr ? s.file : stderr;
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

}  // namespace

Setting ParseSetting(std::string_view text) {
  Setting setting;
  if (text.empty() || text == "0") return setting;
  if (text == "1" || text == "full") {
    setting.level = text == "1" ? Level::kRedacted : Level::kFull;
    return setting;
  }
  std::string_view path = text;
  Level level = Level::kRedacted;
  if (text.starts_with(kFullPrefix)) {
    path.remove_prefix(kFullPrefix.size());
    level = Level::kFull;
  }
  if (!platform::IsAbsolutePath(path)) {
    setting.problem = "is not 1, full, an absolute file name or full: and an absolute file name";
    return setting;
  }
  setting.level = level;
  setting.path = std::string(path);
  return setting;
}

bool Enabled() {
  return Current().level != Level::kOff;
}

namespace {

// One frame's line; classify_sent tells what a command (and so its reply) carries. A command
// that fetches the reply of the one before it (GET RESPONSE) keeps that one's reply class.
void TraceLine(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
               std::string_view note, SentFrame (*classify_sent)(Bytes)) {
  Settings& s = Current();
  if (s.level == Level::kOff) return;
  auto expected = s.expected.find(link);
  if (expected == s.expected.end()) {
    // What arrives before any command was sent answers nothing declared.
    expected = s.expected
                   .emplace(std::string(link),
                            ExpectedReply{ReplyFraming::kOpaque, ReplyContent::kPersonal})
                   .first;
  }
  Redaction redaction;
  if (direction == Direction::kSent) {
    const SentFrame sent = classify_sent(bytes);
    if (!sent.previous_reply) expected->second = sent.reply;
    redaction = sent.redaction;
  } else {
    redaction = ClassifyReceived(bytes, expected->second);
  }
  std::string line = "mireq ";
  line.append(link);
  line += direction == Direction::kSent ? " >" : " <";
  AppendBytes(line, bytes, redaction, s.level);
  if (!note.empty()) {
    line += ' ';
    line.append(note);
  }
  Write(s, line);
}

}  // namespace

void Frame(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
           std::string_view note) {
  TraceLine(link, direction, bytes, note, ClassifySent);
}

void Apdu(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
          std::string_view note) {
  TraceLine(link, direction, bytes, note, ClassifySentApdu);
}

void LibraryCall(std::string_view entry, std::int32_t port, int result,
                 std::initializer_list<Output> outputs) {
  Settings& s = Current();
  if (s.level == Level::kOff) return;
  std::string line = "mireq library ";
  line.append(entry);
  line += ' ' + std::to_string(port) + " = " + std::to_string(result);
  const Redaction redaction{LibraryOutputIsPersonal(entry), 0, {}};
  for (const Output& output : outputs) {
    line += ", ";
    line.append(output.name);
    AppendBytes(line, output.bytes, redaction, s.level);
  }
  Write(s, line);
}

void Failure(std::string_view link, std::string_view text) {
  Settings& s = Current();
  if (s.level == Level::kOff) return;
  std::string line = "mireq ";
  line.append(link);
  line += " ! ";
  line.append(text);
  Write(s, line);
}

void Configure(std::string_view setting) {
  Apply(setting);
}

}  // namespace mireq::trace
