#include "core/last_error.h"

#include <utility>

#include "Mireq_GetCardInfo.h"

namespace mireq {

static_assert(kMaxLastErrorText + 1 == MIREQ_LAST_ERROR_TEXT_SIZE);

namespace {

std::string& Current() {
  // Per thread, as errno: callers that share the module between threads each see their own.
  thread_local std::string text;
  return text;
}

}  // namespace

std::string DescribeFailure(const FailureDetail& detail) {
  std::string text(detail.action);
  if (!detail.device.empty()) {
    if (!text.empty()) text += ' ';
    text.append(detail.device);
  }
  if (!detail.reason.empty()) {
    if (!text.empty()) text += ": ";
    text.append(detail.reason);
  }
  if (!detail.hint.empty()) {
    if (!text.empty()) text += "; ";
    text.append(detail.hint);
  }
  return text;
}

void SetLastErrorText(std::string text) {
  if (text.size() > kMaxLastErrorText) {
    std::size_t cut = kMaxLastErrorText;
    // Back to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  Current() = std::move(text);
}

void ClearLastErrorText() {
  Current().clear();
}

const std::string& LastErrorText() {
  return Current();
}

}  // namespace mireq
