/*
 * Works out which PC/SC reader name serves each card slot. The text comes from the environment or,
 * failing that, from a configuration file in the given folder, where ConfValue extracts the value.
 * Both routes end in ParsePcscSetting, which returns either usable slot names or an error text
 * with the names cleared.
 */
#include "session/pcsc_setting.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mireq::session {
namespace {

// Returns a view into the caller's text, so the result must not outlive it; blank input gives an
// empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string* SlotField(PcscSetting& setting, std::string_view slot) {
  if (slot == "contact") return &setting.contact;
  if (slot == "contactless") return &setting.contactless;
  if (slot == "second-contact") return &setting.second_contact;
  return nullptr;
}

}  // namespace

const std::string& PcscSetting::ReaderFor(Slot slot) const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::string kNone;
  switch (slot) {
    case Slot::kContact:
      return contact;
    case Slot::kContactless:
      return contactless;
    case Slot::kSecondContact:
      return second_contact;
    case Slot::kNone:
      break;
  }
  return kNone;
}

PcscSetting ParsePcscSetting(std::string_view text) {
  PcscSetting setting;
  text = Trim(text);
  if (text.empty()) return setting;
  setting.enabled = true;
  // Without '=' the whole text is one reader name for all three slots, and a ';' in it is kept as
  // part of the name.
  if (text.find('=') == std::string_view::npos) {
    setting.contact = setting.contactless = setting.second_contact = std::string(text);
    return setting;
  }
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view item = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (item.empty()) continue;
    const auto equals = item.find('=');
    const std::string_view slot = Trim(item.substr(0, equals));
    // The npos test matters: npos + 1 wraps to 0, and substr would then return the whole item as
    // the reader name.
    const std::string_view reader =
        equals == std::string_view::npos ? std::string_view{} : Trim(item.substr(equals + 1));
    std::string* field = SlotField(setting, slot);
    if (field == nullptr) {
      setting.error = std::string(kPcscSettingKey) + ": unknown slot \"" + std::string(slot) +
                      "\" (contact, contactless, second-contact)";
    } else if (!field->empty()) {
      setting.error = std::string(kPcscSettingKey) + ": slot " + std::string(slot) + " named twice";
    } else if (reader.empty()) {
      setting.error =
          std::string(kPcscSettingKey) + ": no reader name for slot " + std::string(slot);
    }
    // An error drops slots already filled but leaves enabled true, so callers can tell a bad
    // setting from an absent one.
    if (!setting.error.empty()) {
      setting.contact.clear();
      setting.contactless.clear();
      setting.second_contact.clear();
      return setting;
    }
    *field = std::string(reader);
  }
  return setting;
}

std::optional<std::string> ConfValue(std::string_view text, std::string_view key) {
  std::optional<std::string> value;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first '=' splits the line, so "key = contact=A;contactless=B" yields
    // "contact=A;contactless=B".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != key) continue;
    // The loop carries on after a match, so the last line with the key wins.
    value = std::string(Trim(line.substr(equals + 1)));
  }
  return value;
}

PcscSetting ProcessPcscSetting(const std::string& folder) {
  const std::string key(kPcscSettingKey);
  // A variable that is set, even to blank text, takes precedence and the file is not read.
  if (const char* value = std::getenv(key.c_str())) return ParsePcscSetting(value);
  if (folder.empty()) return {};
  std::ifstream file(folder + std::string(kConfFileName));
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  const std::optional<std::string> value = ConfValue(text.str(), key);
  return value ? ParsePcscSetting(*value) : PcscSetting{};
}

}  // namespace mireq::session
