// Text output in the terminal's own code set: the tool works in UTF-8, and a terminal in another
// locale (GB18030, say, or plain ASCII under LANG=C) gets what it can show.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace mireq::cli {

// A stream buffer that converts UTF-8 text to `codeset` (characters it lacks become '?') and
// passes it on to `target`, whole characters at a time.
// Converts UTF-8 to a code set on its way to a stream buffer (POSIX systems).
class CodesetBuffer;

// Puts a CodesetBuffer in front of `out` when the locale's code set is not UTF-8 (text output
// only: JSON stays UTF-8). Keeps it installed for the life of the returned object.
class LocaleOutput {
 public:
  LocaleOutput(std::ostream& out, bool json);
  ~LocaleOutput();
  LocaleOutput(const LocaleOutput&) = delete;
  LocaleOutput& operator=(const LocaleOutput&) = delete;

 private:
  std::ostream& out_;
  std::streambuf* original_ = nullptr;
  std::unique_ptr<CodesetBuffer> buffer_;
};

}  // namespace mireq::cli
