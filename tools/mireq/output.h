// What a command shows: named fields printed as aligned text for people or as one JSON object
// with --json. The result code goes last, as "code|message (gloss)".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mireq::cli {

using Json = nlohmann::ordered_json;

class Output {
 public:
  Output(std::string command, bool json) : command_(std::move(command)), json_(json) {}

  bool json() const { return json_; }
  // --quiet: hints and notes are left out; fields and the result stay.
  void set_quiet(bool quiet) { quiet_ = quiet; }

  // A field; strings must be UTF-8. Objects and arrays print as indented blocks.
  void Field(std::string_view key, Json value);
  // A line of prose in text mode only (hints, paths written).
  void Note(std::string_view text);

  // Prints what was gathered with the outcome of `call` and returns the exit status:
  // 0 when code is 0, else 1.
  int Finish(int code, std::string_view call = {});

 private:
  std::string command_;
  bool json_;
  bool quiet_ = false;
  Json fields_ = Json::object();
  std::string notes_;
};

// The machine-readable form of fields: keys in snake_case ("ID number" -> "id_number"), and a
// count shown with its unit ("5 ms", "1297 bytes", "23456 characters") as a number under a key
// that names the unit ("took_ms": 5). Applied to nested objects and arrays too.
Json ForMachines(const Json& fields);

// Prints a usage error (status 2) as text on standard error, or as JSON on standard output.
int UsageError(const std::string& command, const std::string& message, bool json);

// Text form of a JSON value for the aligned listing.
std::string PlainText(const Json& value);

// Prints fields as "key  value" lines with the values aligned after the longest key.
void PrintAligned(const Json& fields, int indent = 0);

}  // namespace mireq::cli
