#include "result_text.h"

#include "Mireq_GetCardInfo.h"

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

std::string FormatResult(int code) {
  const ResultText text = DescribeResult(code);
  std::string out = std::to_string(code) + "|" + text.message;
  if (!text.gloss.empty()) out += " (" + text.gloss + ")";
  return out;
}

}  // namespace mireq::cli
