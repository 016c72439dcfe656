#include <errno.h>
#include <iconv.h>

#include <algorithm>

#include "platform/codepage.h"

namespace mireq::platform {
namespace {

// One converter per thread, opened on first use: opening costs far more than a card's text.
class Cp936Converter {
 public:
  Cp936Converter() : cd_(iconv_open("CP936", "UCS-2LE")) {}
  ~Cp936Converter() {
    if (ok()) iconv_close(cd_);
  }
  Cp936Converter(const Cp936Converter&) = delete;
  Cp936Converter& operator=(const Cp936Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// One decoder for the process: opening one costs far more than a face's worth of text.
iconv_t GbkDecoder() {
  static const iconv_t converter = iconv_open("UTF-32LE", "CP936");
  return converter;
}

// Converts with iconv; on an invalid sequence emits replacement and skips one input byte, or
// gives up when replacement is null.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   const char* replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string input(in);
  std::string out;
  out.reserve(in.size() * 3 / 2);
  char* src = input.data();
  std::size_t left = input.size();
  char buffer[1024];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (replacement == nullptr) {
      iconv_close(cd);
      return std::nullopt;
    }
    out += replacement;
    ++src;
    --left;
  }
  iconv_close(cd);
  return out;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace
bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written) {
  thread_local Cp936Converter converter;
  written = 0;
  if (!converter.ok()) return false;
  iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);

  std::size_t units = 0;
  while (2 * units + 1 < source.size() && (source[2 * units] | source[2 * units + 1]) != 0) {
    ++units;
  }
  // iconv takes non-const input pointers but does not write through them.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(source.data()));
  std::size_t in_left = 2 * units;
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(converter.get(), &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno != EILSEQ) return false;  // E2BIG: out is full
    if (out_left == 0) return false;
    *dst++ = '?';
    --out_left;
    in += 2;
    in_left -= 2;
  }
  if (iconv(converter.get(), nullptr, nullptr, &dst, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  written = out.size() - out_left;
  return true;
}

void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out) {
  out.clear();
  std::size_t length = 0;
  while (length < gbk.size() && gbk[length] != 0) ++length;
  if (length == 0) return;

  const iconv_t converter = GbkDecoder();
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

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);  // Hex and Base64 texts, most of the bridge's traffic
  return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD").value_or(std::string());
}

std::optional<std::u16string> Utf8ToUcs2(std::string_view utf8) {
  const std::optional<std::string> bytes = Convert("UCS-2LE", "UTF-8", utf8, nullptr);
  if (!bytes) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8);
  }
  return units;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert("GBK", "UTF-8", utf8, nullptr);
}

}  // namespace mireq::platform
