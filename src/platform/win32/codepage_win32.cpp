#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/codepage.h"

namespace mireq::platform {

bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written) {
  written = 0;
  std::size_t units = 0;
  while (2 * units + 1 < source.size() && (source[2 * units] | source[2 * units + 1]) != 0) {
    ++units;
  }
  if (units == 0) return true;
  // The card's bytes may sit at any address: copy them into aligned wide characters.
  thread_local std::vector<wchar_t> wide;
  wide.resize(units);
  for (std::size_t i = 0; i < units; ++i) {
    wide[i] = static_cast<wchar_t>(source[2 * i] | source[2 * i + 1] << 8);
  }
  if (out.empty()) return false;
  // Characters the code page lacks become the code page's default character, "?".
  const int n = WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(units), out.data(),
                                    static_cast<int>(std::min<std::size_t>(out.size(), 1 << 30)),
                                    nullptr, nullptr);
  if (n <= 0) return false;  // ERROR_INSUFFICIENT_BUFFER, or no code page 936 on the system
  written = static_cast<std::size_t>(n);
  return true;
}

}  // namespace mireq::platform
