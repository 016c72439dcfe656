// The photo format of our own that the stand-in photo decoder reads: a 34 x 42 picture in 16
// grey levels, packed into the 1024 bytes of encoded photo that an ID card read delivers.
//
//   bytes 0..3     "MQPH"
//   byte  4        format version, 1
//   bytes 5, 6     width 34, height 42
//   byte  7        0
//   bytes 8, 9     CRC-16/CCITT-FALSE of bytes 10..723, low byte first
//   bytes 10..723  the pixels, rows top-down, two per byte (the left one in the high
//                  nibble), 0 black .. 15 white
//   bytes 724..    zero
//
// Header-only so that the decoder, the tool that makes photos and the tests share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mireq::standin {

inline constexpr int kPhotoWidth = 34;
inline constexpr int kPhotoHeight = 42;
inline constexpr std::size_t kEncodedPhotoSize = 1024;
inline constexpr std::size_t kPixelBytes = kPhotoWidth * kPhotoHeight / 2;
inline constexpr std::size_t kHeaderSize = 10;

// Grey levels 0..15, rows top-down.
using GreyPhoto = std::array<std::uint8_t, kPhotoWidth * kPhotoHeight>;

inline std::uint16_t PhotoCrc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021)
                                : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

inline std::array<std::uint8_t, kEncodedPhotoSize> EncodePhoto(const GreyPhoto& grey) {
  std::array<std::uint8_t, kEncodedPhotoSize> out{};
  out[0] = 'M';
  out[1] = 'Q';
  out[2] = 'P';
  out[3] = 'H';
  out[4] = 1;
  out[5] = kPhotoWidth;
  out[6] = kPhotoHeight;
  for (std::size_t i = 0; i < kPixelBytes; ++i) {
    out[kHeaderSize + i] =
        static_cast<std::uint8_t>((grey[2 * i] & 0x0F) << 4 | (grey[2 * i + 1] & 0x0F));
  }
  const std::uint16_t crc = PhotoCrc({out.data() + kHeaderSize, kPixelBytes});
  out[8] = static_cast<std::uint8_t>(crc);
  out[9] = static_cast<std::uint8_t>(crc >> 8);
  return out;
}

// False, leaving grey as it was, for bytes that are not a photo of this format.
inline bool DecodePhoto(std::span<const std::uint8_t> bytes, GreyPhoto& grey) {
  if (bytes.size() < kHeaderSize + kPixelBytes) return false;
  if (bytes[0] != 'M' || bytes[1] != 'Q' || bytes[2] != 'P' || bytes[3] != 'H') return false;
  if (bytes[4] != 1 || bytes[5] != kPhotoWidth || bytes[6] != kPhotoHeight) return false;
  const std::uint16_t crc = PhotoCrc(bytes.subspan(kHeaderSize, kPixelBytes));
  if (bytes[8] != static_cast<std::uint8_t>(crc) ||
      bytes[9] != static_cast<std::uint8_t>(crc >> 8)) {
    return false;
  }
  for (std::size_t i = 0; i < kPixelBytes; ++i) {
    grey[2 * i] = bytes[kHeaderSize + i] >> 4;
    grey[2 * i + 1] = bytes[kHeaderSize + i] & 0x0F;
  }
  return true;
}

}  // namespace mireq::standin
