// What the console can show: the tool sets it to UTF-8 (LocaleOutput), so the spinner may use
// its Unicode frames whenever standard error is a console.
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "spinner.h"

namespace mireq::cli {

SpinnerStyle SpinnerStyleHere(bool quiet) {
  // Consoles have no TERM; a terminal program that sets one says what it is.
  const char* term = std::getenv("TERM");
  return ChooseSpinnerStyle(quiet, _isatty(_fileno(stderr)) != 0,
                            term != nullptr ? term : "console", true);
}

}  // namespace mireq::cli
