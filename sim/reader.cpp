#include "sim/reader.h"

#include "sim/device_queries.h"

#include <algorithm>

namespace mireq::sim {

void RegisterDeviceCommands(CommandTable& table);  // device_commands.cpp
void RegisterIcCardCommands(CommandTable& table);  // ic_commands.cpp
void RegisterStripeCommands(Reader& reader);       // stripe_head.cpp
void RegisterIdCommands(CommandTable& table);      // id_commands.cpp

Reply Reply::Status(std::uint8_t s1, std::uint8_t s2, std::span<const std::uint8_t> data) {
  Reply reply;
  reply.body.reserve(2 + data.size());
  reply.body.push_back(s1);
  reply.body.push_back(s2);
  for (std::uint8_t b : data) reply.body.push_back(b);
  return reply;
}

Reply Reply::Verbatim(Bytes bytes) {
  Reply reply;
  reply.verbatim = std::move(bytes);
  return reply;
}

void CommandTable::Add(Family family, Bytes prefix, Handler handler, std::string name) {
  entries_.push_back({family, std::move(prefix), std::move(handler), std::move(name)});
}

const Handler* CommandTable::Find(const Command& command, std::string* name) const {
  const Entry* best = nullptr;
  for (const Entry& entry : entries_) {
    if (entry.family != command.family || entry.prefix.size() > command.body.size()) continue;
    if (!std::equal(entry.prefix.begin(), entry.prefix.end(), command.body.begin())) continue;
    // Later registrations win ties, so a command set can replace a built-in handler.
    if (best == nullptr || entry.prefix.size() >= best->prefix.size()) best = &entry;
  }
  if (best == nullptr) return nullptr;
  if (name != nullptr) *name = best->name;
  return &best->handler;
}

const char* DispositionName(Disposition disposition) {
  switch (disposition) {
    case Disposition::kAnswered:
      return "answered";
    case Disposition::kRouted:
      return "routed";
    case Disposition::kWrongRate:
      return "wrong rate, ignored";
    case Disposition::kBadFrame:
      return "bad frame, ignored";
    case Disposition::kUnhandled:
      return "unknown command, ignored";
    case Disposition::kDeclined:
      return "no reply";
    case Disposition::kSilenced:
      return "silenced";
    case Disposition::kNoise:
      return "noise";
  }
  return "?";
}

bool DecodeCommand(const ScannedFrame& frame, Command& command) {
  const Bytes& w = frame.wire;
  command = Command{};
  command.family = frame.family;
  switch (frame.family) {
    case Family::kNibble: {
      // STX, [len hi][len lo][body][check] as text, ETX
      if (w.size() < 8) return false;
      const std::size_t body = (w.size() - 8) / 2;
      command.body.resize(body);
      for (std::size_t i = 0; i < body; ++i) {
        command.body[i] = DecodePair(w[5 + 2 * i], w[6 + 2 * i]);
      }
      return XorCheck(command.body) == DecodePair(w[w.size() - 3], w[w.size() - 2]);
    }
    case Family::kRaw: {
      if (w.size() < 5) return false;
      command.body.assign(w.begin() + 3, w.end() - 2);
      return XorCheck(command.body) == w[w.size() - 2];
    }
    case Family::kHex: {
      // start, [command][length][data][check] as text, 'M'
      const Bytes work = DecodeText(std::span(w).subspan(1, w.size() - 2));
      if (work.size() < 3 || XorCheck(work) != 0) return false;
      command.start = w[0];
      command.body.push_back(work[0]);
      command.body.insert(command.body.end(), work.begin() + 2, work.end() - 1);
      return true;
    }
    case Family::kIdModule: {
      if (w.size() < 8) return false;
      command.body.assign(w.begin() + 7, w.end() - 1);
      return XorCheck(std::span(w).subspan(5, w.size() - 6)) == w.back();
    }
    case Family::kExtensionSwitch:
    case Family::kEscape:
      command.body = w;
      return true;
    case Family::kNoise:
      return false;
  }
  return false;
}

EncodedFrame FrameReply(const Command& command, const Reply& reply) {
  if (reply.verbatim) return EncodedFrame{*reply.verbatim, 0, 0};
  switch (command.family) {
    case Family::kNibble:
      return EncodeNibbleFrame(reply.body);
    case Family::kHex:
      // The reader answers '(' commands with '&' frames as well.
      return EncodeHexFrame('&', reply.body);
    case Family::kIdModule:
      return EncodeIdModuleFrame(reply.body);
    case Family::kRaw:
    case Family::kExtensionSwitch:
    case Family::kEscape:
    case Family::kNoise:
      break;
  }
  return EncodeRawFrame(reply.body);
}

Reader::Reader() {
  RegisterDeviceCommands(commands_);
  RegisterIcCardCommands(commands_);
  RegisterStripeCommands(*this);
  RegisterIdCommands(commands_);
  RegisterDeviceQueries(*this);
}

Outcome Reader::Take(const ScannedFrame& frame, std::optional<int> line_rate) {
  Outcome outcome;
  if (frame.family == Family::kNoise) return outcome;
  // Sent at another speed, the bytes reach the reader as garbage it cannot frame.
  if (line_rate && *line_rate != state_.rate) {
    outcome.disposition = Disposition::kWrongRate;
    return outcome;
  }
  Command command;
  if (!DecodeCommand(frame, command)) {
    outcome.disposition = Disposition::kBadFrame;
    return outcome;
  }
  if (command.family == Family::kExtensionSwitch) {
    state_.pending_extension_port = command.body[2];
    outcome.disposition = Disposition::kRouted;
    return outcome;
  }
  command.extension_port = state_.pending_extension_port;
  state_.pending_extension_port = 0;

  const Handler* handler = commands_.Find(command, &outcome.handler);
  if (handler == nullptr) {
    outcome.disposition = Disposition::kUnhandled;
    return outcome;
  }
  if (faults_.skip > 0) {
    --faults_.skip;
    std::optional<Reply> reply = (*handler)(state_, command);
    outcome.disposition = reply ? Disposition::kAnswered : Disposition::kDeclined;
    if (reply) {
      outcome.pieces.push_back({FrameReply(command, *reply).wire, {}, false});
      outcome.after_sent = std::move(reply->after_sent);
    }
    return outcome;
  }
  if (faults_.silence) {
    NextFaults();
    outcome.disposition = Disposition::kSilenced;
    return outcome;
  }
  std::optional<Reply> reply = (*handler)(state_, command);
  if (!reply) {
    outcome.disposition = Disposition::kDeclined;
    return outcome;
  }
  outcome.disposition = Disposition::kAnswered;
  outcome.pieces = Shape(FrameReply(command, *reply));
  outcome.after_sent = std::move(reply->after_sent);
  return outcome;
}

Faults Reader::NextFaults() {
  const Faults now = faults_;
  if (faults_.replies > 0 && --faults_.replies == 0) faults_ = Faults{};
  return now;
}

std::vector<OutPiece> Reader::Shape(EncodedFrame frame) {
  std::vector<OutPiece> pieces;
  if (!faults_.Any()) {
    NextFaults();
    pieces.push_back({std::move(frame.wire), {}, false});
    return pieces;
  }
  const Faults f = NextFaults();

  if (f.corrupt_check) CorruptCheck(frame);
  if (f.long_length > 0) OverstateLength(frame, f.long_length);
  Bytes& wire = frame.wire;
  wire.resize(wire.size() - std::min(f.truncate_by, wire.size()));
  Bytes bytes = f.garbage;
  bytes.insert(bytes.end(), wire.begin(), wire.end());
  if (f.split_at > 0 && f.split_at < bytes.size()) {
    pieces.push_back({Bytes(bytes.begin(), bytes.begin() + f.split_at), f.delay, f.hold});
    pieces.push_back({Bytes(bytes.begin() + f.split_at, bytes.end()), f.split_gap, false});
  } else {
    pieces.push_back({std::move(bytes), f.delay, f.hold});
  }
  return pieces;
}

}  // namespace mireq::sim
