// Frame trace: with MIREQ_DEBUG set, every frame written and every reply received is written
// in hex, one line each, to standard error or to a file.
//
//   MIREQ_DEBUG unset, empty or 0   off (the default)
//   MIREQ_DEBUG=1                   standard error; replies marked personal show their length only
//   MIREQ_DEBUG=full                standard error, personal data included
//   MIREQ_DEBUG=/path/file          appended to that file (personal data by length only)
//   MIREQ_DEBUG=full:/path/file     appended to that file, personal data included
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mireq::trace {

enum class Direction { kSent, kReceived };

// True when frames are traced (MIREQ_DEBUG is read once, on first use).
bool Enabled();

// One line: "mireq <link> > 02 30 ... (16 bytes)" for a frame sent, "<" for a reply received;
// note (may be empty) follows, e.g. "timeout". Replies received while a PersonalData scope is
// alive are shown by length only unless full output was asked for.
void Frame(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
           std::string_view note = {});

// Marks the replies received during its lifetime as carrying personal data (ID card text,
// photo, fingerprint). Scopes nest.
class PersonalData {
 public:
  PersonalData();
  ~PersonalData();
  PersonalData(const PersonalData&) = delete;
  PersonalData& operator=(const PersonalData&) = delete;
};

// Re-reads the setting from text in the MIREQ_DEBUG syntax (tests; a null-equivalent empty
// text turns the trace off).
void Configure(std::string_view setting);

}  // namespace mireq::trace
