// Device-level commands that touch no card: the line rate.
#include <optional>

#include "sim/reader.h"

namespace mireq::sim {

namespace {

// Rate codes of the set-rate command.
std::optional<int> RateOfCode(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return kRate9600;
    case 0x04:
      return kRate115200;
    default:
      return std::nullopt;
  }
}

// Body 30 01 00 code. The reply still travels at the old rate; the new one applies after it.
std::optional<Reply> SetRate(ReaderState&, const Command& command) {
  const std::optional<int> rate =
      command.body.size() == 4 ? RateOfCode(command.body[3]) : std::nullopt;
  if (!rate) return Reply::Status(0xFF, 0xFF);
  Reply reply = Reply::Status(0x00, 0x00);
  reply.after_sent = [rate = *rate](ReaderState& state) { state.rate = rate; };
  return reply;
}

}  // namespace

void RegisterDeviceCommands(CommandTable& table) {
  table.Add(Family::kNibble, {0x30, 0x01, 0x00}, SetRate, "set-rate");
}

}  // namespace mireq::sim
