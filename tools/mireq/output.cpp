#include "output.h"

#include <cstdio>
#include <iostream>

#include "result_text.h"
#include "text.h"

namespace mireq::cli {

std::string PlainText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "-";
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  return value.dump();
}

void PrintAligned(const Json& fields, int indent) {
  std::size_t width = 0;
  for (const auto& [key, value] : fields.items()) width = std::max(width, DisplayWidth(key));
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const auto& [key, value] : fields.items()) {
    if (value.is_object()) {
      std::cout << pad << key << ":\n";
      PrintAligned(value, indent + 2);
      continue;
    }
    if (value.is_array()) {
      std::cout << pad << key << ":\n";
      for (const Json& item : value) {
        if (item.is_object()) {
          PrintAligned(item, indent + 2);
          std::cout << "\n";
        } else {
          std::cout << pad << "  " << PlainText(item) << "\n";
        }
      }
      continue;
    }
    std::cout << pad << key << std::string(width - DisplayWidth(key) + 2, ' ') << PlainText(value)
              << "\n";
  }
}

void Output::Field(std::string_view key, Json value) {
  fields_[std::string(key)] = std::move(value);
}

void Output::Note(std::string_view text) {
  notes_ += text;
  notes_ += '\n';
}

int Output::Finish(int code, std::string_view call) {
  const ResultText text = DescribeResult(code);
  if (json_) {
    Json out = Json::object();
    out["command"] = command_;
    out["result"] = {{"code", code}, {"message", text.message}, {"gloss", text.gloss}};
    if (code != 0 && !call.empty()) out["call"] = std::string(call);
    for (const auto& [key, value] : fields_.items()) out[key] = value;
    std::cout << out.dump(2) << "\n";
  } else {
    if (code == 0) fields_["result"] = FormatResult(code);
    PrintAligned(fields_);
    std::cout << notes_;
    if (code != 0) {
      std::cout.flush();
      std::cerr << "mireq " << command_ << ": " << (call.empty() ? "" : std::string(call) + " ")
                << "failed: " << FormatResult(code) << "\n";
    }
  }
  std::cout.flush();
  return code == 0 ? 0 : 1;
}

}  // namespace mireq::cli
