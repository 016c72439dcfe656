// The console takes the tool's UTF-8 as it is once its output code page is UTF-8; the code page
// it had is given back at the end.
#include <windows.h>

#include "locale_output.h"

namespace mireq::cli {
namespace {

UINT g_previous_code_page = 0;

}  // namespace

// Only POSIX systems convert; the class exists so that the unique_ptr member can be destroyed.
class CodesetBuffer : public std::streambuf {};

LocaleOutput::LocaleOutput(std::ostream& out, bool json) : out_(out) {
  (void)json;
  g_previous_code_page = GetConsoleOutputCP();
  if (g_previous_code_page != 0) SetConsoleOutputCP(CP_UTF8);
}

LocaleOutput::~LocaleOutput() {
  out_.flush();
  if (g_previous_code_page != 0) SetConsoleOutputCP(g_previous_code_page);
}

}  // namespace mireq::cli
