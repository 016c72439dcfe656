// M1 (Mifare Classic) cards behind a standard contactless (PC/SC) reader, through the storage-
// card commands such readers offer: get UID (FF CA), load key (FF 82), authenticate (FF 86),
// read binary (FF B0) and update binary (FF D6). The value operations are built on block reads
// and writes in the cards' value-block format, with the transfer buffer kept here, as the
// reader keeps it for its own M1 command set.
//
// Results as the reader's M1 operations: -26 when the reader or the card refuses (a status
// word other than 90 00, an APDU that fails, a block that is no value block); the PC/SC slots'
// -1 and -27 when the reader or the card cannot be reached.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cardops/m1_card.h"
#include "session/pcsc_slots.h"

namespace mireq::cardops {

// The 16-byte value block: value, its inverse, value (little-endian), then address, its
// inverse, address, its inverse.
std::array<std::uint8_t, kM1BlockSize> EncodeValueBlock(std::int32_t value, std::uint8_t address);
// nullopt when the block is not in that format.
std::optional<std::int32_t> DecodeValueBlock(std::span<const std::uint8_t, kM1BlockSize> block);

class M1StorageCard {
 public:
  explicit M1StorageCard(session::PcscSlots& slots) : slots_(slots) {}

  // Connects to the card in the contactless slot's reader; the card type is told by the
  // reader's answer to reset (08 Mifare Classic 1K, 18 4K, 09 Mini; 00 otherwise).
  Result Request(M1CardId& id);
  // first: 60 or 00 key A, 61 or 01 key B; second: the sector.
  Result Authenticate(std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t, kM1KeySize> key);
  Result ReadBlock(std::uint8_t block, std::span<std::uint8_t, kM1BlockSize> data,
                   std::uint8_t& length);
  Result WriteBlock(std::uint8_t block, std::span<const std::uint8_t, kM1BlockSize> data);
  Result Value(M1ValueOp op, std::uint8_t block, std::int32_t value);
  Result ReadValue(std::uint8_t block, std::int32_t& value);
  Result Restore(std::uint8_t block);
  Result Transfer(std::uint8_t block);

 private:
  Result Command(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> data,
                 std::size_t& length);
  Result ReadRaw(std::uint8_t block, std::array<std::uint8_t, kM1BlockSize>& data);

  session::PcscSlots& slots_;
  std::optional<std::int32_t> transfer_buffer_;
};

// The process's M1 card over PC/SC (its transfer buffer lives as long as the process).
M1StorageCard& ProcessM1StorageCard(session::PcscSlots& slots);

}  // namespace mireq::cardops
