#include <windows.h>

#include "platform/gbk_decode.h"

namespace mireq::platform {
namespace {

// Decodes one character of one or two bytes; false when code page 936 has no such character.
bool DecodeOne(const std::uint8_t* bytes, int count, char32_t& code) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                    count, wide, 2);
  if (n != 1) return false;
  code = wide[0];
  return true;
}

bool IsLeadByte(std::uint8_t b) {
  return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

}  // namespace

void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < gbk.size() && gbk[i] != 0) {
    const std::uint8_t b = gbk[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t code = 0;
    if (IsLeadByte(b) && i + 1 < gbk.size() && IsTrailByte(gbk[i + 1]) &&
        DecodeOne(&gbk[i], 2, code)) {
      out.push_back(code);
      i += 2;
      continue;
    }
    out.push_back(DecodeOne(&gbk[i], 1, code) ? code : U'\xFFFD');
    ++i;
  }
}

}  // namespace mireq::platform
