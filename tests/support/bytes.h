// Byte strings in tests: text taken byte for byte, and pieces joined in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace mireq::testing {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec B(std::string_view text) {
  return ByteVec(text.begin(), text.end());
}

inline ByteVec Cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace mireq::testing
