/*
 * Keeps the card's 64 blocks in memory and lets commands touch one sector at a time. Activate
 * clears the session, Authenticate compares a key with the one in the sector trailer, and
 * Accessible then gates reads, writes and value operations to that sector. Increase, Decrease and
 * Restore leave their result in the transfer buffer only; Transfer writes it to a block. SetKeys
 * skips the gate.
 */
#include "sim/m1_card_model.h"

#include <algorithm>
#include <cstring>

namespace mireq::sim {
namespace {

// Transport configuration: key A and key B may do everything.
constexpr std::array<std::uint8_t, 4> kAccessBits = {0xFF, 0x07, 0x80, 0x69};

void PutLe(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool InRange(int block) {
  return block >= 0 && block < M1Card::kBlocks;
}

}  // namespace

M1Card::M1Card(Bytes uid, std::uint8_t card_type) : uid_(std::move(uid)), card_type_(card_type) {
  const Key transport = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int s = 0; s < kSectors; ++s) SetKeys(s, transport, transport);
  // Block 0: UID, BCC, manufacturer data.
  std::uint8_t bcc = 0;
  // The check byte is the XOR of the UID bytes and follows them: DE AD BE EF gives 22 in byte 4.
  for (std::size_t i = 0; i < uid_.size() && i < 10; ++i) {
    blocks_[0][i] = uid_[i];
    bcc ^= uid_[i];
  }
  if (uid_.size() < kBlockSize) blocks_[0][uid_.size()] = bcc;
}

// The trailer is the sector's last block, so sector 2 uses block 11. The sector indexes the array
// unchecked and must be 0 to 15.
void M1Card::SetKeys(int sector, const Key& a, const Key& b) {
  Block& t = blocks_[sector * 4 + 3];
  std::copy(a.begin(), a.end(), t.begin());
  std::copy(kAccessBits.begin(), kAccessBits.end(), t.begin() + 6);
  std::copy(b.begin(), b.end(), t.begin() + 10);
}

void M1Card::Activate() {
  authenticated_sector_.reset();
  transfer_buffer_.reset();
}

bool M1Card::Authenticate(KeyType type, int sector, const Key& key) {
  // Dropped before the checks, so a failed attempt also ends access to the sector opened before.
  authenticated_sector_.reset();
  if (sector < 0 || sector >= kSectors) return false;
  const Block& t = blocks_[sector * 4 + 3];
  const auto* stored = t.data() + (type == KeyType::kA ? 0 : 10);
  if (!std::equal(key.begin(), key.end(), stored)) return false;
  authenticated_sector_ = sector;
  return true;
}

bool M1Card::Accessible(int block) const {
  // The range test matters for negatives too: -1 / 4 is 0, which would pass as sector 0.
  return InRange(block) && authenticated_sector_ && *authenticated_sector_ == block / 4;
}

std::optional<M1Card::Block> M1Card::Read(int block) const {
  if (!Accessible(block)) return std::nullopt;
  Block out = blocks_[block];
  // Key A never reads back.
  if (IsTrailer(block)) std::fill(out.begin(), out.begin() + 6, 0);
  return out;
}

bool M1Card::Write(int block, const Block& data) {
  if (!Accessible(block) || block == 0) return false;
  blocks_[block] = data;
  return true;
}

M1Card::Block M1Card::EncodeValue(std::int32_t value, std::uint8_t address) {
  Block b{};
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

std::optional<std::int32_t> M1Card::DecodeValue(const Block& b) {
  const std::uint32_t v = GetLe(&b[0]);
  // An all-zero block fails here, since the inverse of 0 is FFFFFFFF; a fresh data block holds no
  // value until one is written.
  if (GetLe(&b[4]) != ~v || GetLe(&b[8]) != v) return std::nullopt;
  if (b[13] != static_cast<std::uint8_t>(~b[12]) || b[14] != b[12] || b[15] != b[13]) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

bool M1Card::InitValue(int block, std::int32_t value) {
  if (IsTrailer(block)) return false;
  return Write(block, EncodeValue(value, static_cast<std::uint8_t>(block)));
}

std::optional<std::int32_t> M1Card::ReadValue(int block) const {
  if (!Accessible(block) || IsTrailer(block)) return std::nullopt;
  return DecodeValue(blocks_[block]);
}

bool M1Card::Increase(int block, std::int32_t operand) {
  const auto value = ReadValue(block);
  if (!value) return false;
  // The 64-bit sum cannot wrap, so 2147483647 plus 1 is refused and the buffer keeps its earlier
  // content.
  const std::int64_t sum = std::int64_t{*value} + operand;
  if (sum > INT32_MAX || sum < INT32_MIN) return false;
  transfer_buffer_ = static_cast<std::int32_t>(sum);
  return true;
}

bool M1Card::Decrease(int block, std::int32_t operand) {
  const auto value = ReadValue(block);
  if (!value) return false;
  const std::int64_t difference = std::int64_t{*value} - operand;
  if (difference > INT32_MAX || difference < INT32_MIN) return false;
  transfer_buffer_ = static_cast<std::int32_t>(difference);
  return true;
}

bool M1Card::Restore(int block) {
  const auto value = ReadValue(block);
  if (!value) return false;
  transfer_buffer_ = *value;
  return true;
}

bool M1Card::Transfer(int block) {
  if (!transfer_buffer_ || !Accessible(block) || IsTrailer(block) || block == 0) return false;
  // The address byte is the target's number, which may differ from the block the value came from.
  // The buffer is then emptied, so a second Transfer needs a new value operation first.
  blocks_[block] = EncodeValue(*transfer_buffer_, static_cast<std::uint8_t>(block));
  transfer_buffer_.reset();
  return true;
}

}  // namespace mireq::sim
