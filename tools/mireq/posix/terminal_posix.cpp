// What the terminal can show, from the locale and the standard error stream.
#include <langinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "spinner.h"

namespace mireq::cli {

SpinnerStyle SpinnerStyleHere(bool quiet) {
  const char* codeset = nl_langinfo(CODESET);
  return ChooseSpinnerStyle(quiet, isatty(STDERR_FILENO) == 1, std::getenv("TERM"),
                            codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0);
}

}  // namespace mireq::cli
