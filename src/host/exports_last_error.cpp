// The module's own extension: why the calling thread's last export failed below the protocol.
#include <cstring>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "core/last_error.h"
#include "platform/codepage.h"

namespace {

// The store holds UTF-8; callers get GBK. A byte that does not convert (a path in another
// encoding) becomes "?", so the text always arrives.
std::string GbkOf(const std::string& utf8) {
  if (auto gbk = mireq::platform::Utf8ToGbk(utf8)) return *gbk;
  std::string ascii = utf8;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return ascii;
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL Mireq_GetLastErrorText(char* buffer, int size) {
  if (buffer == nullptr) return MIREQ_E_NULL_POINTER;
  const std::string text = GbkOf(mireq::LastErrorText());
  if (size <= 0 || text.size() >= static_cast<std::size_t>(size)) return MIREQ_E_BUFFER_TOO_SMALL;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return MIREQ_OK;
}
