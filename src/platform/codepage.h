// The platform's converter from UCS-2 to code page 936 (GBK).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mireq::platform {

// Converts UCS-2 little-endian source (up to its first zero character, or its end; an odd last
// byte is ignored) to code page 936. A character the code page lacks becomes one "?", as the
// Windows converter writes it. On success written holds the number of bytes put into out (no
// terminator is added) and true is returned; false when the converter is unavailable or out is
// too small, with out's content then undefined.
bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written);

}  // namespace mireq::platform
