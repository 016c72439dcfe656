/*
 * Finds the text for a code by scanning a table in order, so the first matching row wins; a code
 * without a row gives nullptr, which FormatResult leaves as an empty text.
 */
#include "core/result_codes.h"

#include <cstdio>
#include <iterator>

namespace mireq {
namespace {

struct ResultRow {
  Result code;
  const char* message;
};

constexpr ResultRow kRows[] = {
#include "core/result_messages.inc"
};
static_assert(std::size(kRows) == 70);

constexpr ResultRow kMeanings[] = {
#include "core/result_meanings.inc"
};

}  // namespace

const char* ResultMessage(Result code) {
  for (const ResultRow& row : kRows) {
    if (row.code == code) return row.message;
  }
  return nullptr;
}

const char* ResultMeaning(Result code) {
  for (const ResultRow& row : kMeanings) {
    if (row.code == code) return row.message;
  }
  return nullptr;
}

void FormatResult(Result code, char* text) {
  if (text == nullptr) return;
  text[0] = '\0';
  if (const char* message = ResultMessage(code)) {
    // snprintf counts the closing zero in its limit, so at most 31 bytes of text are written.
    std::snprintf(text, kResultTextSize, "%d|%s", static_cast<int>(code), message);
  }
}

}  // namespace mireq
