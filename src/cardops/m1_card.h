// M1 (Mifare Classic) cards through the reader's M1 command set: one command and one answer
// per operation; the reader runs the card protocol (request, authentication, block and value
// operations). Every operation takes the command port of its link.
//
// Results common to all: MIREQ_OK; -20 on the serial line before Dev_Connect opened it; -1 on HID
// with no reader; -26 when the reader answers with non-zero status bytes; link and frame codes
// (-3, -22 ...) unchanged. Outputs are written only on success.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/command_port.h"

namespace mireq::cardops {

inline constexpr std::size_t kM1KeySize = 6;
inline constexpr std::size_t kM1BlockSize = 16;
// Longest UID the reader reports (triple-size UIDs), and the Hex text buffer it takes.
inline constexpr std::size_t kM1MaxUid = 10;
inline constexpr std::size_t kM1UidTextSize = 2 * kM1MaxUid + 1;

struct M1CardId {
  std::uint8_t card_type = 0;
  std::array<char, kM1UidTextSize> uid_text{};  // Hex text, zero-terminated
  std::uint8_t uid_length = 0;                  // bytes
};

// Request with the time-out (ms, sent as 16 bits). quick selects the reader's text receiver in
// whole seconds that cover the time-out (M1Card_Request_QL) instead of the millisecond wait.
// -6 when the answer carries no card type; -7 when the UID is longer than kM1MaxUid bytes.
Result M1Request(link::CommandPort& port, std::int32_t timeout_ms, bool quick, M1CardId& id);

// Seconds the quick request waits: enough to cover the time-out sent to the reader.
std::int32_t M1QuickWaitSeconds(std::int32_t timeout_ms);

Result M1Authenticate(link::CommandPort& port, std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t, kM1KeySize> key);

// data receives every byte of the reader's answer; -7 when it holds more than a block.
Result M1ReadBlock(link::CommandPort& port, std::uint8_t block,
                   std::span<std::uint8_t, kM1BlockSize> data, std::uint8_t& length);
Result M1WriteBlock(link::CommandPort& port, std::uint8_t block,
                    std::span<const std::uint8_t, kM1BlockSize> data);

enum class M1ValueOp : std::uint8_t {
  kInit = 0x46,
  kIncrease = 0x47,
  kDecrease = 0x48,
};
Result M1ValueCommand(link::CommandPort& port, M1ValueOp op, std::uint8_t block,
                      std::int32_t value);
// The value: answer bytes 0..3, big-endian, signed. -6 when the answer is shorter.
Result M1ReadValue(link::CommandPort& port, std::uint8_t block, std::int32_t& value);
Result M1Restore(link::CommandPort& port, std::uint8_t block);
Result M1Transfer(link::CommandPort& port, std::uint8_t block);

}  // namespace mireq::cardops
