// The byte strings every layer passes around: read-only and writable views.
#pragma once

#include <cstdint>
#include <span>

namespace mireq {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

}  // namespace mireq
