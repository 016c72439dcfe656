// Which standard (PC/SC) card reader serves each IC card slot: the setting MIREQ_PCSC, from
// the environment or from mireq.conf beside the module, or given by a program at run time.
//
//   NAME                                   one reader for every slot
//   *                                      the first reader that holds a card
//   contact=NAME;contactless=NAME;second-contact=NAME   a reader per slot (any subset; * allowed)
//
// With no setting the IC card operations use the reader protocol as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/card_slot.h"

namespace mireq::session {

inline constexpr std::string_view kPcscSettingKey = "MIREQ_PCSC";
inline constexpr std::string_view kAnyReaderWithCard = "*";
inline constexpr std::string_view kConfFileName = "mireq.conf";

struct PcscSetting {
  bool enabled = false;
  // Reader names; empty: no reader for that slot.
  std::string contact;
  std::string contactless;
  std::string second_contact;
  // Why the text is no setting (then the route is on and every operation fails with it).
  std::string error;

  const std::string& ReaderFor(Slot slot) const;
};

// Parses a setting. Empty (or blank) text: PC/SC off. A text with '=' is a map of slot names
// (contact, contactless, second-contact) to reader names, separated by ';'; an unknown slot,
// a slot named twice or an empty reader name leave the reason in error.
PcscSetting ParsePcscSetting(std::string_view text);

// The value of key in a configuration text: lines KEY=VALUE, blanks around both ignored,
// lines starting with '#' are comments. nullopt when the key is absent.
std::optional<std::string> ConfValue(std::string_view text, std::string_view key);

// The process's setting: the environment variable when it is set (empty turns PC/SC off),
// else the key in mireq.conf in folder (the module's own), else none.
PcscSetting ProcessPcscSetting(const std::string& folder);

}  // namespace mireq::session
