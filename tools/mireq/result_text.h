// Result codes in words for people: the module's message (UTF-8) and a short English gloss, or,
// where the header gives the code a meaning of its own for the call that returned it, that
// meaning alone (the general message would contradict it).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mireq::cli {

struct ResultText {
  int code;
  std::string message;  // empty for codes the module has no message for
  std::string gloss;
};

ResultText DescribeResult(int code);
// The same for what code means as the result of the export `call` ("GetEF05data").
ResultText DescribeResult(int code, std::string_view call);

// "code|message (gloss)", e.g. "-22|数据错误，校验和错误 (data error, check byte wrong)";
// "code|meaning" for a code with a meaning of its own for call, e.g. "-3|the social-security
// application could not be selected".
std::string FormatResult(int code, std::string_view call = {});

// Why the module's last call failed below the protocol (device, OS reason, hint) in UTF-8,
// from Mireq_GetLastErrorText; empty when it does not say.
std::string LastErrorDetail();

}  // namespace mireq::cli
