/*
 * Gathers what a command has to show and prints it once, at the end, either as aligned text or as
 * one JSON object. Commands add fields and notes as they go, and nothing appears until Finish is
 * called with the result code. For JSON the fields first pass through ForMachines, which rewrites
 * labels and splits counts from their units; for text they go to PrintAligned as they are.
 * UsageError stands apart from this path and prints at once.
 */
#include "output.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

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
  // Each level is aligned by itself. With the keys atr and field 55 the width is 8, so atr is
  // followed by 8 - 3 + 2 = 7 spaces.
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

namespace {

// A run of other characters becomes a single underscore, and none is kept at either end: "track 2
// written" gives track_2_written.
std::string SnakeCase(std::string_view label) {
  std::string key;
  for (const char c : label) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (!key.empty() && key.back() != '_') {
      key += '_';
    }
  }
  while (!key.empty() && key.back() == '_') key.pop_back();
  return key;
}

// "5 ms" -> {5, "ms"}; anything else -> nothing.
std::optional<std::pair<long long, std::string>> CountWithUnit(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const auto space = text.find(' ');
  // At most 18 digits may stand before the space, which always fits a long long, so stoll below
  // cannot throw.
  if (space == 0 || space == std::string::npos || space > 18) return std::nullopt;
  for (std::size_t i = 0; i < space; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const std::string unit = text.substr(space + 1);
  // Only these units count; a text such as "5 records" stays a string.
  if (unit != "ms" && unit != "s" && unit != "bytes" && unit != "characters") return std::nullopt;
  return std::make_pair(std::stoll(text.substr(0, space)), unit);
}

}  // namespace

Json ForMachines(const Json& fields) {
  if (fields.is_array()) {
    Json out = Json::array();
    // A text like "5 ms" directly inside an array stays a string, as it has no key to carry the
    // unit.
    for (const Json& item : fields) out.push_back(ForMachines(item));
    return out;
  }
  if (!fields.is_object()) return fields;
  Json out = Json::object();
  for (const auto& [label, value] : fields.items()) {
    // Labels in one object must still differ after this step, or the later one replaces the
    // earlier.
    const std::string key = SnakeCase(label);
    if (const auto count = CountWithUnit(value)) {
      out[key + "_" + count->second] = count->first;
    } else {
      out[key] = ForMachines(value);
    }
  }
  return out;
}

int UsageError(const std::string& command, const std::string& message, bool json) {
  if (json) {
    Json out = Json::object();
    out["command"] = command.empty() ? Json(nullptr) : Json(command);
    out["usage_error"] = message;
    std::cout << out.dump(2) << "\n";
  } else {
    std::cerr << "mireq" << (command.empty() ? "" : " " + command) << ": " << message << "\n";
  }
  return 2;
}

void Output::Field(std::string_view key, Json value) {
  // Setting a key again replaces its value but keeps its first place in the order.
  fields_[std::string(key)] = std::move(value);
}

void Output::Note(std::string_view text) {
  if (quiet_) return;
  notes_ += text;
  notes_ += '\n';
}

int Output::Finish(int code, std::string_view call) {
  const ResultText text = DescribeResult(code, call);
  const std::string detail = code != 0 ? LastErrorDetail() : std::string();
  if (json_) {
    Json out = Json::object();
    out["command"] = command_;
    out["result"] = {{"code", code}, {"message", text.message}, {"gloss", text.gloss}};
    if (!detail.empty()) out["result"]["detail"] = detail;
    if (code != 0 && !call.empty()) out["call"] = std::string(call);
    const Json fields = ForMachines(fields_);
    // Fields land beside command, result and call, so a label that turns into one of these names
    // would overwrite it.
    for (const auto& [key, value] : fields.items()) out[key] = value;
    std::cout << out.dump(2) << "\n";
  } else {
    // Added last so that it prints below the other fields; a failure is reported on standard error
    // instead.
    if (code == 0) fields_["result"] = FormatResult(code);
    PrintAligned(fields_);
    std::cout << notes_;
    if (code != 0) {
      // Keeps the fields ahead of the error line when both streams go to the same terminal.
      std::cout.flush();
      std::cerr << "mireq " << command_ << ": " << (call.empty() ? "" : std::string(call) + " ")
                << "failed: " << FormatResult(code, call) << "\n";
      if (!detail.empty()) std::cerr << "  " << detail << "\n";
    }
  }
  std::cout.flush();
  return code == 0 ? 0 : 1;
}

}  // namespace mireq::cli
