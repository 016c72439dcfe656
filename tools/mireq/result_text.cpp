#include "result_text.h"

#include "Mireq_GetCardInfo.h"
#include "core/export_meanings.h"
#include "text.h"

namespace mireq::cli {
namespace {

struct Row {
  int code;
  const char* message;  // the module's own message, here in UTF-8
  const char* gloss;    // a short English reading of it
};

// Every code the module returns, with or without a message of its own.
constexpr Row kRows[] = {
#include "result_rows.inc"
};

}  // namespace

ResultText DescribeResult(int code) {
  for (const Row& row : kRows) {
    if (row.code == code) return {code, row.message, row.gloss};
  }
  return {code, "", "unknown result code"};
}

ResultText DescribeResult(int code, std::string_view call) {
  const std::string_view meaning = ExportMeaningOf(call, code);
  if (meaning.empty()) return DescribeResult(code);
  return {code, "", std::string(meaning)};
}

std::string FormatResult(int code, std::string_view call) {
  const ResultText text = DescribeResult(code, call);
  if (text.message.empty() && !ExportMeaningOf(call, code).empty()) {
    return std::to_string(code) + "|" + text.gloss;
  }
  std::string out = std::to_string(code) + "|" + text.message;
  if (!text.gloss.empty()) out += " (" + text.gloss + ")";
  return out;
}

std::string LastErrorDetail() {
  char text[MIREQ_LAST_ERROR_TEXT_SIZE] = {};
  if (Mireq_GetLastErrorText(text, sizeof text) != MIREQ_OK) return {};
  return GbkToUtf8(text);
}

}  // namespace mireq::cli
