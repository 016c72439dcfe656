// The simulated reader as seen from any transport: its state, its table of command handlers
// and the step that turns one heard frame into the bytes that go back. Transports (the pty
// server, a virtual HID device) feed it frames and carry out the returned plan.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/ic_slots.h"
#include "sim/id_card_state.h"
#include "sim/scanner.h"
#include "sim/stripe_state.h"
#include "sim/wire.h"

namespace mireq::sim {

inline constexpr int kRate9600 = 9600;
inline constexpr int kRate115200 = 115200;

// What the reader is: line rate, routing, and (as command sets arrive) its cards.
struct ReaderState {
  int rate = kRate9600;
  // Extension port named by the last ESC '%' c; it applies to the next command only.
  std::uint8_t pending_extension_port = 0;
  // Cards and module state are added here by the command sets that need them.
  IcCards ic;  // IC card slots and the M1 card in the field (ic_commands.cpp)
  StripeHeadState stripe;
  IdModuleState id;  // ID card module: the card on the reader, SAM identity
};

// One command as the reader understood it.
struct Command {
  Family family = Family::kNoise;
  std::uint8_t start = 0;  // hex frames: '&' or '('
  // Nibble, raw and ID module frames: the body. Hex frames: the command byte, then the data.
  // Escape sequences: every byte.
  Bytes body;
  std::uint8_t extension_port = 0;  // 0: the reader itself, else 'A'..'k'
};

// A handler's answer. body is framed in the family of the command: nibble and raw replies
// carry [status 1][status 2][data], hex replies [status][data] (length and check are added),
// ID module replies their body. verbatim bytes go out as they are, with no framing.
struct Reply {
  Bytes body;
  std::optional<Bytes> verbatim;
  // Runs once the reply has left, e.g. a new line rate that must not apply to the reply.
  std::function<void(ReaderState&)> after_sent;

  static Reply Status(std::uint8_t s1, std::uint8_t s2, std::span<const std::uint8_t> data = {});
  static Reply Verbatim(Bytes bytes);
};

// nullopt: the reader stays silent.
using Handler = std::function<std::optional<Reply>(ReaderState&, const Command&)>;

// Handlers keyed by frame family and the leading bytes of the body; the longest matching
// prefix wins, so a command set can register a whole command family and override one member.
class CommandTable {
 public:
  void Add(Family family, Bytes prefix, Handler handler, std::string name);
  // For commands whose body is the same whether it travels in a nibble frame (serial) or a
  // raw frame (serial or HID reports).
  void AddBody(Bytes prefix, const Handler& handler, const std::string& name) {
    Add(Family::kNibble, prefix, handler, name);
    Add(Family::kRaw, std::move(prefix), handler, name);
  }
  // The handler for a command, or nullptr.
  const Handler* Find(const Command& command, std::string* name = nullptr) const;

 private:
  struct Entry {
    Family family;
    Bytes prefix;
    Handler handler;
    std::string name;
  };
  std::vector<Entry> entries_;
};

enum class Disposition : std::uint8_t {
  kAnswered,   // a handler replied
  kRouted,     // extension-port switch taken
  kWrongRate,  // heard at a line rate other than the reader's: garbage to the reader
  kBadFrame,   // the check byte or length is wrong
  kUnhandled,  // no handler for it
  kDeclined,   // a handler chose not to reply
  kSilenced,   // the silence fault swallowed it
  kNoise,      // bytes that form no frame
};
const char* DispositionName(Disposition disposition);

// Bytes to send, each piece after a pause; a held piece waits for ReleaseHeld().
struct OutPiece {
  Bytes bytes;
  std::chrono::milliseconds pause{0};
  bool held = false;
};

struct Outcome {
  Disposition disposition = Disposition::kNoise;
  std::string handler;  // name of the handler that took the command
  std::vector<OutPiece> pieces;
  std::function<void(ReaderState&)> after_sent;
  // Held pieces go out at the first ReleaseHeld() after this count of releases.
  unsigned releases_before = 0;
};

// Decodes a scanned frame into a command; false when its check byte or length is wrong.
bool DecodeCommand(const ScannedFrame& frame, Command& command);

// Frames a reply for the family of its command (before faults).
EncodedFrame FrameReply(const Command& command, const Reply& reply);

class Reader {
 public:
  Reader();  // with the device command set (set-rate)

  ReaderState& state() { return state_; }
  CommandTable& commands() { return commands_; }
  // Frames beyond the built-in families (escape sequences) that command sets understand.
  void AddRecognizer(Family family, Recognizer recognizer) {
    recognizers_.push_back({family, std::move(recognizer)});
  }
  std::span<const RecognizerEntry> recognizers() const { return recognizers_; }
  Faults& faults() { return faults_; }

  // Takes one frame as heard. line_rate is the rate the sender used (serial lines) or
  // nullopt (HID, where there is no rate).
  Outcome Take(const ScannedFrame& frame, std::optional<int> line_rate);

  // Turns a reply into pieces with the current faults applied (and counts the faults down).
  // Public for transports that frame replies differently (HID reports).
  std::vector<OutPiece> Shape(EncodedFrame frame);

 private:
  Faults NextFaults();  // the faults for this command; counts them down

  ReaderState state_;
  CommandTable commands_;
  std::vector<RecognizerEntry> recognizers_;
  Faults faults_;
};

}  // namespace mireq::sim
