#include <iconv.h>

#include <cerrno>

#include "platform/gbk_decode.h"

namespace mireq::platform {
namespace {

// One converter for the process: opening one costs far more than a face's worth of text.
iconv_t Converter() {
  static const iconv_t converter = iconv_open("UTF-32LE", "CP936");
  return converter;
}

}  // namespace

void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out) {
  out.clear();
  std::size_t length = 0;
  while (length < gbk.size() && gbk[length] != 0) ++length;
  if (length == 0) return;

  const iconv_t converter = Converter();
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    for (std::size_t i = 0; i < length; ++i) out.push_back(gbk[i] < 0x80 ? gbk[i] : 0xFFFD);
    return;
  }
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(gbk.data()));
  std::size_t in_left = length;
  unsigned char unit_buffer[256];
  while (in_left > 0) {
    char* to = reinterpret_cast<char*>(unit_buffer);
    std::size_t to_left = sizeof unit_buffer;
    const std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    const std::size_t units = (sizeof unit_buffer - to_left) / 4;
    for (std::size_t i = 0; i < units; ++i) {
      const unsigned char* b = unit_buffer + i * 4;
      out.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24));
    }
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // Not GBK here (or a lead byte cut off at the end): replace one byte and go on.
      out.push_back(0xFFFD);
      ++in;
      --in_left;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace mireq::platform
