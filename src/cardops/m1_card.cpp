#include "cardops/m1_card.h"

#include <algorithm>

#include "link/frame_codec.h"

namespace mireq::cardops {
namespace {

using link::CommandPort;
using link::PortReply;
using link::ReplyWait;

using frame::kCardCommandPrefix;
constexpr std::uint8_t kCmdRequest = 0x41;
constexpr std::uint8_t kCmdAuthenticate = 0x42;
constexpr std::uint8_t kCmdReadBlock = 0x43;
constexpr std::uint8_t kCmdWriteBlock = 0x44;
constexpr std::uint8_t kCmdReadValue = 0x45;
constexpr std::uint8_t kCmdRestore = 0x4B;
constexpr std::uint8_t kCmdTransfer = 0x4C;

constexpr std::size_t kReplyCapacity = 1024;
constexpr std::int32_t kSerialWaitSeconds = 3;
constexpr std::int32_t kMinRequestWaitMs = 300;

// Every command but the request: 3 s on the serial line, the plain 1000 ms exchange on HID.
ReplyWait CommandWait() {
  ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, kReplyCapacity, kSerialWaitSeconds};
  wait.hid = {link::HidWaitKind::Exchange::kPlain, 0};
  return wait;
}

Result Run(CommandPort& port, std::span<const std::uint8_t> body, const ReplyWait& wait,
           PortReply& reply) {
  // Status bytes count only once the exchange itself succeeded; a link or frame code goes up
  // unchanged, which lets callers tell a lost exchange from a refusal.
  const Result r = port.Transact(body, wait, reply);
  if (r != MIREQ_OK) return r;
  return reply.StatusOk() ? MIREQ_OK : MIREQ_E_APDU_FAILED;
}

Result RunBlockCommand(CommandPort& port, std::uint8_t command, std::uint8_t block) {
  const std::uint8_t body[] = {kCardCommandPrefix, command, block};
  PortReply reply;
  return Run(port, body, CommandWait(), reply);
}

}  // namespace

std::int32_t M1QuickWaitSeconds(std::int32_t timeout_ms) {
  // Only the low 16 bits reach the reader, so the wait is worked out from those. Rounding up gives
  // 2 s for 1500 ms and 66 s for 65535; a time-out of 0 still waits 1 s.
  const std::int32_t sent = timeout_ms & 0xFFFF;
  return std::max<std::int32_t>(1, (sent + 999) / 1000);
}

Result M1Request(CommandPort& port, std::int32_t timeout_ms, bool quick, M1CardId& id) {
  const std::uint8_t body[] = {kCardCommandPrefix, kCmdRequest,
                               static_cast<std::uint8_t>(timeout_ms >> 8),
                               static_cast<std::uint8_t>(timeout_ms)};
  ReplyWait wait;
  if (quick) {
    const std::int32_t s = M1QuickWaitSeconds(timeout_ms);
    wait.serial = {link::SerialWait::Receiver::kTextSeconds, kReplyCapacity, s};
    wait.hid = {link::HidWaitKind::Exchange::kPlain, s};
  } else {
    const std::int32_t ms = std::max(timeout_ms, kMinRequestWaitMs);
    wait.serial = {link::SerialWait::Receiver::kFrameMs, kReplyCapacity, ms};
    wait.hid = {link::HidWaitKind::Exchange::kMilliseconds, ms};
  }
  PortReply reply;
  const Result r = Run(port, body, wait, reply);
  if (r != MIREQ_OK) return r;
  if (reply.data.empty()) return MIREQ_E_MESSAGE_TOO_SHORT;
  const std::span<const std::uint8_t> uid = reply.data.subspan(1);
  if (uid.size() > kM1MaxUid) return MIREQ_E_MESSAGE_TOO_LONG;
  M1CardId out;
  out.card_type = reply.data[0];
  frame::EncodeText(frame::TextMode::kHex, uid, std::span<char>(out.uid_text));
  out.uid_length = static_cast<std::uint8_t>(uid.size());
  id = out;
  return MIREQ_OK;
}

Result M1Authenticate(CommandPort& port, std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t, kM1KeySize> key) {
  std::array<std::uint8_t, 4 + kM1KeySize> body{kCardCommandPrefix, kCmdAuthenticate, first,
                                                second};
  std::copy(key.begin(), key.end(), body.begin() + 4);
  PortReply reply;
  return Run(port, body, CommandWait(), reply);
}

Result M1ReadBlock(CommandPort& port, std::uint8_t block,
                   std::span<std::uint8_t, kM1BlockSize> data, std::uint8_t& length) {
  const std::uint8_t body[] = {kCardCommandPrefix, kCmdReadBlock, block};
  PortReply reply;
  const Result r = Run(port, body, CommandWait(), reply);
  if (r != MIREQ_OK) return r;
  if (reply.data.size() > kM1BlockSize) return MIREQ_E_MESSAGE_TOO_LONG;
  std::copy(reply.data.begin(), reply.data.end(), data.begin());
  length = static_cast<std::uint8_t>(reply.data.size());
  return MIREQ_OK;
}

Result M1WriteBlock(CommandPort& port, std::uint8_t block,
                    std::span<const std::uint8_t, kM1BlockSize> data) {
  std::array<std::uint8_t, 3 + kM1BlockSize> body{kCardCommandPrefix, kCmdWriteBlock, block};
  std::copy(data.begin(), data.end(), body.begin() + 3);
  PortReply reply;
  return Run(port, body, CommandWait(), reply);
}

Result M1ValueCommand(CommandPort& port, M1ValueOp op, std::uint8_t block, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t body[] = {kCardCommandPrefix,
                               static_cast<std::uint8_t>(op),
                               block,
                               static_cast<std::uint8_t>(v >> 24),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v)};
  PortReply reply;
  return Run(port, body, CommandWait(), reply);
}

Result M1ReadValue(CommandPort& port, std::uint8_t block, std::int32_t& value) {
  const std::uint8_t body[] = {kCardCommandPrefix, kCmdReadValue, block};
  PortReply reply;
  const Result r = Run(port, body, CommandWait(), reply);
  if (r != MIREQ_OK) return r;
  if (reply.data.size() < 4) return MIREQ_E_MESSAGE_TOO_SHORT;
  const std::uint32_t v = (std::uint32_t{reply.data[0]} << 24) |
                          (std::uint32_t{reply.data[1]} << 16) |
                          (std::uint32_t{reply.data[2]} << 8) | reply.data[3];
  value = static_cast<std::int32_t>(v);
  return MIREQ_OK;
}

// Restore loads the block's value into the transfer buffer and changes no block; M1Transfer then
// writes that buffer to the block it names.
Result M1Restore(CommandPort& port, std::uint8_t block) {
  return RunBlockCommand(port, kCmdRestore, block);
}

Result M1Transfer(CommandPort& port, std::uint8_t block) {
  return RunBlockCommand(port, kCmdTransfer, block);
}

}  // namespace mireq::cardops
