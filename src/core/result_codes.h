// Result codes: every operation reports MIREQ_OK or one of the public MIREQ_E_... values of
// Mireq_GetCardInfo.h (one table in tools/generators/gen_result_codes.py), with GBK messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Mireq_GetCardInfo.h"

namespace mireq {

using Result = std::int32_t;

// Size of the text buffer FormatResult fills: the longest text is 31 bytes and a zero.
inline constexpr std::size_t kResultTextSize = 32;

// The GBK message of a code, or nullptr for a code the table has no message for.
const char* ResultMessage(Result code);
// The general meaning of a code in English ("opening the port failed"), or nullptr for a
// value that is no Result code.
const char* ResultMeaning(Result code);

// Writes "<code>|<message>" (GBK) into text, or an empty text for a code without a message.
// text must hold kResultTextSize bytes.
void FormatResult(Result code, char* text);

}  // namespace mireq
