// GBK (code page 936) and UTF-8 through the system's own conversions, on Windows.
#include <windows.h>

#include "gbk_utf8.h"

namespace mireq::text {
namespace {

constexpr UINT kGbk = 936;

// The first call, with no buffer, only asks for the length; the second fills a string of exactly
// that size. Empty text returns before either call because the API treats a zero length as an
// error. Both empty and failed input give an empty string, so ok is what tells them apart.
std::wstring Wide(UINT code_page, DWORD flags, std::string_view text, bool& ok) {
  ok = true;
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(code_page, flags, text.data(), length, nullptr, 0);
  if (count <= 0) {
    ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), length, wide.data(), count);
  return wide;
}

// A null lossy means no check, which UTF-8 output needs: for that code page the API refuses both
// the flag and the default-character pointer. Empty input returns before lossy is written, so the
// caller must set it first.
std::string Narrow(UINT code_page, const std::wstring& wide, bool* lossy) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  BOOL* check = lossy != nullptr ? &used_default : nullptr;
  // Best-fit mapping would put a similar character in place of a missing one without reporting it.
  const DWORD flags = lossy != nullptr ? WC_NO_BEST_FIT_CHARS : 0;
  const int count =
      WideCharToMultiByte(code_page, flags, wide.data(), length, nullptr, 0, nullptr, check);
  std::string text(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
  if (count > 0) {
    WideCharToMultiByte(code_page, flags, wide.data(), length, text.data(), count, nullptr, check);
  }
  if (lossy != nullptr) *lossy = used_default != FALSE || count <= 0;
  return text;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  bool ok = false;
  // Without MB_ERR_INVALID_CHARS bytes that are no GBK become a replacement character.
  return Narrow(CP_UTF8, Wide(kGbk, 0, gbk, ok), nullptr);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  bool ok = false;
  const std::wstring wide = Wide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, ok);
  if (!ok) return std::nullopt;
  bool lossy = false;
  std::string gbk = Narrow(kGbk, wide, &lossy);
  if (lossy) return std::nullopt;
  return gbk;
}

}  // namespace mireq::text
