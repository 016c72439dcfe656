// Frame trace: with MIREQ_DEBUG set, every frame written and every reply received is written
// in hex, one line each, to standard error or to a file.
//
//   MIREQ_DEBUG unset, empty or 0   off (the default)
//   MIREQ_DEBUG=1                   standard error; personal data by header and length only
//   MIREQ_DEBUG=full                standard error, personal data included
//   MIREQ_DEBUG=/absolute/file      appended to that file (personal data by header and length)
//   MIREQ_DEBUG=full:/absolute/file appended to that file, personal data included
//
// What is personal is decided in link/personal_data.h. Any other value turns the trace off and
// says why once on standard error. A trace file is the user's alone (see
// platform/private_log.h); one that cannot be had so turns the trace off too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace mireq::trace {

enum class Direction { kSent, kReceived };

enum class Level { kOff, kRedacted, kFull };

// A MIREQ_DEBUG value taken apart. problem is set (and level is kOff) for a value that is none
// of the accepted forms.
struct Setting {
  Level level = Level::kOff;
  std::string path;  // empty: standard error
  std::string problem;
};
Setting ParseSetting(std::string_view text);

// The line a full trace starts with.
inline constexpr std::string_view kFullWarning =
    "mireq trace: full level, personal data is being logged";

// True when frames are traced (MIREQ_DEBUG is read once, on first use).
bool Enabled();

// One line: "mireq <link> > 02 30 ... (16 bytes)" for a frame sent, "<" for a reply received;
// note (may be empty) follows, e.g. "timeout". Below the full level a personal frame shows its
// leading header bytes, "... (personal data, N bytes)" and a card number masked.
void Frame(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
           std::string_view note = {});

// The same for a bare APDU and its answer, as standard (PC/SC) readers carry them. The answer
// to GET RESPONSE is judged as the answer of the command before it.
void Apdu(std::string_view link, Direction direction, std::span<const std::uint8_t> bytes,
          std::string_view note = {});

// One output of an ID-reader library call.
struct Output {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// One line for a call of the ID-reader library: "mireq library SDT_OpenPort 1001 = 144",
// followed by the outputs, card data by length only below the full level.
void LibraryCall(std::string_view entry, std::int32_t port, int result,
                 std::initializer_list<Output> outputs = {});

// One line "mireq <link> ! <text>" for a failure of the device below the frames (an open, a
// write, a hang-up): the device path and the OS's reason, never frame contents.
void Failure(std::string_view link, std::string_view text);

// Re-reads the setting from text in the MIREQ_DEBUG syntax (tests; an empty text turns the
// trace off).
void Configure(std::string_view setting);

}  // namespace mireq::trace
