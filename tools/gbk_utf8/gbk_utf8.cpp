#include "gbk_utf8.h"

#include <iconv.h>

#include <cerrno>

namespace mireq::text {
namespace {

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
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);  // Hex and Base64 texts, most of the bridge's traffic
  return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD").value_or(std::string());
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert("GBK", "UTF-8", utf8, nullptr);
}

}  // namespace mireq::text
