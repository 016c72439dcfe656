/*
 * Offers the M1 operations for a card behind a PC/SC slot, sending storage-card APDUs and doing
 * the value arithmetic on the host. Request powers the card and comes first; Authenticate must
 * then open a sector before its blocks are read or written. All APDUs pass through Command, which
 * checks and strips the status word. Increase, decrease and restore only fill transfer_buffer_,
 * and the card changes when Transfer writes it out, whereas kInit writes its block at once.
 */
#include "cardops/m1_storage_card.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "link/frame_codec.h"

namespace mireq::cardops {
namespace {

constexpr std::uint8_t kClass = 0xFF;
constexpr std::uint8_t kVolatileKey = 0x00;
constexpr std::uint8_t kKeyA = 0x60;
constexpr std::uint8_t kKeyB = 0x61;
constexpr std::size_t kBlocksPerSector = 4;

// Shifts fix the byte order whatever the host's own: 0x12345678 is stored as 78 56 34 12.
void PutLe(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// The card name bytes of the reader's answer to reset for a storage card (3B 8F 80 01 80 4F 0C
// A0 00 00 03 06 ss nn nn ...) and the card type the multi-function reader reports for them.
std::uint8_t CardTypeOf(const std::vector<std::uint8_t>& atr) {
  constexpr std::size_t kNameAt = 13;
  // The size test covers indexes up to 14, the last one read below. Name bytes 00 02 join to
  // 0x0002 and give type 18.
  if (atr.size() < kNameAt + 2 || atr[4] != 0x80 || atr[5] != 0x4F) return 0x00;
  switch (atr[kNameAt] << 8 | atr[kNameAt + 1]) {
    case 0x0001:
      return 0x08;
    case 0x0002:
      return 0x18;
    case 0x0026:
      return 0x09;
    default:
      return 0x00;
  }
}

}  // namespace

// Value 100 at address 4 becomes 64 00 00 00, 9B FF FF FF, 64 00 00 00, 04 FB 04 FB.
std::array<std::uint8_t, kM1BlockSize> EncodeValueBlock(std::int32_t value, std::uint8_t address) {
  std::array<std::uint8_t, kM1BlockSize> b{};
  const auto v = static_cast<std::uint32_t>(value);
  PutLe(&b[0], v);
  PutLe(&b[4], ~v);
  PutLe(&b[8], v);
  b[12] = address;
  b[13] = static_cast<std::uint8_t>(~address);
  b[14] = address;
  b[15] = static_cast<std::uint8_t>(~address);
  return b;
}

std::optional<std::int32_t> DecodeValueBlock(std::span<const std::uint8_t, kM1BlockSize> b) {
  const std::uint32_t v = GetLe(&b[0]);
  if (GetLe(&b[4]) != ~v || GetLe(&b[8]) != v) return std::nullopt;
  // The cast is needed because ~ works on int: ~0x04 would be FFFFFFFB and never equal the byte
  // FB. The address is checked only against its own copies, so a block holding another block's
  // address still decodes.
  if (b[13] != static_cast<std::uint8_t>(~b[12]) || b[14] != b[12] || b[15] != b[13]) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

Result M1StorageCard::Command(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> data,
                              std::size_t& length) {
  std::array<std::uint8_t, 258> answer;
  std::size_t got = 0;
  const Result r = slots_.Transmit(apdu, answer, got);
  // These two codes pass through so that the caller can tell an unreachable reader or card from a
  // refusal.
  if (r == MIREQ_E_OPEN_PORT_FAILED || r == MIREQ_E_POWER_ON_FAILED) return r;
  // Testing r first keeps a failed exchange from being indexed. After MIREQ_OK, got has to count
  // at least the two status bytes.
  if (r != MIREQ_OK || answer[got - 2] != 0x90 || answer[got - 1] != 0x00) {
    return MIREQ_E_APDU_FAILED;
  }
  // Set before the size test, so on MIREQ_E_MESSAGE_TOO_LONG it holds the answer's size while data
  // is left alone.
  length = got - 2;
  if (length > data.size()) return MIREQ_E_MESSAGE_TOO_LONG;
  std::copy_n(answer.begin(), length, data.begin());
  return MIREQ_OK;
}

Result M1StorageCard::Request(M1CardId& id) {
  std::vector<std::uint8_t> atr;
  Result r = slots_.PowerOn(session::Slot::kContactless, atr);
  if (r != MIREQ_OK) return r;
  // A value pending from before this power-on must not be transferred to the card now present. It
  // is dropped even if the UID read below fails.
  transfer_buffer_.reset();
  const std::uint8_t get_uid[] = {kClass, 0xCA, 0x00, 0x00, 0x00};
  std::array<std::uint8_t, kM1MaxUid> uid{};
  std::size_t length = 0;
  r = Command(get_uid, uid, length);
  if (r != MIREQ_OK) return r;
  id = M1CardId{};
  id.card_type = CardTypeOf(atr);
  id.uid_length = static_cast<std::uint8_t>(length);
  frame::EncodeText(frame::TextMode::kHex, std::span(uid).first(length),
                    std::span<char>(id.uid_text));
  return MIREQ_OK;
}

Result M1StorageCard::Authenticate(std::uint8_t first, std::uint8_t second,
                                   std::span<const std::uint8_t, kM1KeySize> key) {
  std::uint8_t key_type = 0;
  if (first == kKeyA || first == 0x00) key_type = kKeyA;
  if (first == kKeyB || first == 0x01) key_type = kKeyB;
  if (key_type == 0) return MIREQ_E_APDU_FAILED;
  // The key goes into the reader under number kVolatileKey, and the authenticate command refers to
  // it by that number alone; the load must therefore come first and both must use the same number.
  std::array<std::uint8_t, 5 + kM1KeySize> load{kClass, 0x82, 0x00, kVolatileKey, kM1KeySize};
  std::copy(key.begin(), key.end(), load.begin() + 5);
  std::size_t length = 0;
  // With an empty span, an answer that carries data besides 90 00 fails as too long.
  Result r = Command(load, {}, length);
  if (r != MIREQ_OK) return r;
  const auto block = static_cast<std::uint8_t>(second * kBlocksPerSector);
  const std::uint8_t authenticate[] = {kClass, 0x86, 0x00,  0x00,     0x05,
                                       0x01,   0x00, block, key_type, kVolatileKey};
  return Command(authenticate, {}, length);
}

Result M1StorageCard::ReadRaw(std::uint8_t block, std::array<std::uint8_t, kM1BlockSize>& data) {
  const std::uint8_t read[] = {kClass, 0xB0, 0x00, block, kM1BlockSize};
  std::size_t length = 0;
  const Result r = Command(read, data, length);
  if (r != MIREQ_OK) return r;
  // A short block is refused, so callers can rely on all 16 bytes being from the card.
  return length == kM1BlockSize ? MIREQ_OK : MIREQ_E_APDU_FAILED;
}

Result M1StorageCard::ReadBlock(std::uint8_t block, std::span<std::uint8_t, kM1BlockSize> data,
                                std::uint8_t& length) {
  // Command copies a short answer before ReadRaw refuses it; the local array keeps those bytes out
  // of the caller's buffer.
  std::array<std::uint8_t, kM1BlockSize> bytes;
  const Result r = ReadRaw(block, bytes);
  if (r != MIREQ_OK) return r;
  std::copy(bytes.begin(), bytes.end(), data.begin());
  length = kM1BlockSize;
  return MIREQ_OK;
}

Result M1StorageCard::WriteBlock(std::uint8_t block,
                                 std::span<const std::uint8_t, kM1BlockSize> data) {
  std::array<std::uint8_t, 5 + kM1BlockSize> update{kClass, 0xD6, 0x00, block, kM1BlockSize};
  std::copy(data.begin(), data.end(), update.begin() + 5);
  std::size_t length = 0;
  return Command(update, {}, length);
}

Result M1StorageCard::ReadValue(std::uint8_t block, std::int32_t& value) {
  std::array<std::uint8_t, kM1BlockSize> bytes;
  const Result r = ReadRaw(block, bytes);
  if (r != MIREQ_OK) return r;
  const std::optional<std::int32_t> decoded = DecodeValueBlock(bytes);
  if (!decoded) return MIREQ_E_APDU_FAILED;
  value = *decoded;
  return MIREQ_OK;
}

Result M1StorageCard::Value(M1ValueOp op, std::uint8_t block, std::int32_t value) {
  // The block's own number goes in as the address byte. The other operations need the block to
  // hold a valid value block already.
  if (op == M1ValueOp::kInit) return WriteBlock(block, EncodeValueBlock(value, block));
  std::int32_t current = 0;
  const Result r = ReadValue(block, current);
  if (r != MIREQ_OK) return r;
  // The sum is taken in 64 bits so that overflow can be seen: 2147483647 plus 1 is refused instead
  // of wrapping to a negative value.
  const std::int64_t next =
      op == M1ValueOp::kIncrease ? std::int64_t{current} + value : std::int64_t{current} - value;
  // The card refuses a value that leaves the 32-bit range.
  if (next > std::numeric_limits<std::int32_t>::max() ||
      next < std::numeric_limits<std::int32_t>::min()) {
    return MIREQ_E_APDU_FAILED;
  }
  // Replaces any pending value and always starts from the block: with 100 on the card, two
  // increases by 10 without a transfer leave 110, not 120.
  transfer_buffer_ = static_cast<std::int32_t>(next);
  return MIREQ_OK;
}

Result M1StorageCard::Restore(std::uint8_t block) {
  std::int32_t current = 0;
  const Result r = ReadValue(block, current);
  // A failed read leaves an earlier pending value in place.
  if (r == MIREQ_OK) transfer_buffer_ = current;
  return r;
}

Result M1StorageCard::Transfer(std::uint8_t block) {
  if (!transfer_buffer_) return MIREQ_E_APDU_FAILED;
  // The target may differ from the source: restoring block 4 and transferring to block 5 copies
  // the value with address 5.
  const Result r = WriteBlock(block, EncodeValueBlock(*transfer_buffer_, block));
  // A failed write keeps the value for another try; after a success, a second Transfer is refused
  // until the buffer is filled again.
  if (r == MIREQ_OK) transfer_buffer_.reset();
  return r;
}

M1StorageCard& ProcessM1StorageCard(session::PcscSlots& slots) {
  // Bound to the slots of the first call; the argument of later calls has no effect.
  static M1StorageCard card(slots);
  return card;
}

}  // namespace mireq::cardops
