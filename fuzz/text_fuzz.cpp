// The text conversions: GBK to and from the UTF-8 of the tool and the web, the card text's
// UCS-2 to GBK by table, and the GBK decoding of the card face texts. Input: selector, then the
// text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "idcard/gbk.h"
#include "platform/codepage.h"

namespace {

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const auto rest = in.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  switch (selector % 4) {
    case 0: {
      const std::string utf8 = mireq::platform::GbkToUtf8(text);
      MIREQ_FUZZ_CHECK(IsUtf8(utf8));
      break;
    }
    case 1: {
      const auto gbk = mireq::platform::Utf8ToGbk(text);
      if (!gbk) break;
      MIREQ_FUZZ_CHECK(IsUtf8(text));
      // What went in comes back: nothing was guessed on the way.
      MIREQ_FUZZ_CHECK(mireq::platform::GbkToUtf8(*gbk) == text);
      break;
    }
    case 3: {
      std::u32string decoded;
      mireq::platform::DecodeGbk(rest, decoded);
      MIREQ_FUZZ_CHECK(decoded.size() <= rest.size());
      for (const char32_t c : decoded) {
        MIREQ_FUZZ_CHECK(c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
      }
      break;
    }
    default: {
      const std::size_t counted = mireq::idcard::Ucs2ToGbk(rest, nullptr);
      mireq::idcard::GbkText out;
      out.fill('\x5A');
      const std::size_t length = mireq::idcard::Ucs2ToGbk(rest, &out);
      // Without a destination the length is the full one; the text stops at 2046 or 2047.
      MIREQ_FUZZ_CHECK(length == (counted >= mireq::idcard::kGbkTextCapacity - 1 ? 2046 : counted));
      MIREQ_FUZZ_CHECK(length < mireq::idcard::kGbkTextCapacity - 1);
      const void* zero = std::memchr(out.data(), 0, out.size());
      MIREQ_FUZZ_CHECK(zero != nullptr);
      const auto written = static_cast<std::size_t>(static_cast<const char*>(zero) - out.data());
      MIREQ_FUZZ_CHECK(written == length || written == length + 1);
      const std::string_view gbk(out.data(), written);
      const std::size_t room = selector >> 2;
      const std::size_t fits = mireq::idcard::GbkPrefixThatFits(gbk, room);
      MIREQ_FUZZ_CHECK(fits <= room && fits <= gbk.size());
      break;
    }
  }
  return 0;
}
