// An M1 (Mifare Classic 1K) card as the reader's M1 command set sees it: 16 sectors of four
// blocks, keys A and B in each sector trailer, authentication per sector, value blocks in the
// card's own format and a transfer buffer for the value operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/wire.h"

namespace mireq::sim {

class M1Card {
 public:
  static constexpr int kSectors = 16;
  static constexpr int kBlocks = kSectors * 4;
  static constexpr std::size_t kBlockSize = 16;
  using Block = std::array<std::uint8_t, kBlockSize>;
  using Key = std::array<std::uint8_t, 6>;
  enum class KeyType { kA, kB };

  // A card fresh from the factory: UID in block 0, transport keys FF..FF, data blocks zero.
  explicit M1Card(Bytes uid = {0xDE, 0xAD, 0xBE, 0xEF}, std::uint8_t card_type = 0x08);

  std::uint8_t card_type() const { return card_type_; }
  const Bytes& uid() const { return uid_; }

  // Request: the card answers and forgets any authentication.
  void Activate();
  bool Authenticate(KeyType type, int sector, const Key& key);

  std::optional<Block> Read(int block) const;
  bool Write(int block, const Block& data);

  // Value operations on a block of the authenticated sector.
  bool InitValue(int block, std::int32_t value);
  std::optional<std::int32_t> ReadValue(int block) const;
  bool Increase(int block, std::int32_t operand);
  bool Decrease(int block, std::int32_t operand);
  bool Restore(int block);
  bool Transfer(int block);

  // Set-up for tests: keys of a sector, block contents, regardless of authentication.
  void SetKeys(int sector, const Key& a, const Key& b);
  void SetBlock(int block, const Block& data) { blocks_[block] = data; }
  const Block& block(int index) const { return blocks_[index]; }

  // The value block layout: value, inverted value, value (little-endian), then the address
  // byte, its inverse, the address, its inverse.
  static Block EncodeValue(std::int32_t value, std::uint8_t address);
  static std::optional<std::int32_t> DecodeValue(const Block& block);

 private:
  bool Accessible(int block) const;
  static bool IsTrailer(int block) { return block % 4 == 3; }

  Bytes uid_;
  std::uint8_t card_type_;
  std::array<Block, kBlocks> blocks_{};
  std::optional<int> authenticated_sector_;
  std::optional<std::int32_t> transfer_buffer_;
};

}  // namespace mireq::sim
