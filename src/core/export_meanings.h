// What a Result code means for the export that returned it, where the header gives it a meaning
// of its own for that export (the social-security reads number their failing step; GetIDCardInfo
// keeps the codes of the ID-reader library's interface). Programs that show a failure to people
// show this meaning, not the code's general message, which would contradict the header there.
#pragma once

#include <span>
#include <string_view>

#include "core/result_codes.h"

namespace mireq {

struct ExportMeaning {
  std::string_view export_name;
  Result code;
  std::string_view meaning;  // English, as the header says it
};

// Every export whose codes mean something else than their general meaning, each such code once.
std::span<const ExportMeaning> ExportMeanings();

// The export's own meaning of code, or an empty view when the general meaning holds. The
// control's method names ("c_GetEF05data") name their export too.
std::string_view ExportMeaningOf(std::string_view export_name, Result code);

}  // namespace mireq
