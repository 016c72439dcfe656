// Code page 936 (GBK) to Unicode, for drawing GBK text with fonts that are indexed by code
// point. Bytes that are not GBK come out as U+FFFD, one per byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mireq::platform {

// Decodes GBK bytes, replacing out. Decoding stops at a zero byte.
void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out);

}  // namespace mireq::platform
