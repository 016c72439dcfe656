// Result codes in words for people: the module's message (UTF-8) and a short English gloss.
#pragma once

#include <span>
#include <string>

namespace mireq::cli {

struct ResultText {
  int code;
  std::string message;  // empty for codes the module has no message for
  std::string gloss;
};

ResultText DescribeResult(int code);

// "code|message (gloss)", e.g. "-22|数据错误，校验和错误 (data error, check byte wrong)".
std::string FormatResult(int code);

}  // namespace mireq::cli
