// The IC card slot calls behind ICCardPowerOn and ICCardSendCommand, for callers whose buffer
// is another size than the exports' documented one: the control hands in its 1024 bytes, so an
// answer that fits them reaches its properties.
#pragma once

#include <cstddef>
#include <span>

#include "core/result_codes.h"

namespace mireq::host {

// Powers on by CardType on the context's route; atr receives the answer to reset (-52 when
// longer than atr).
Result PowerOnInto(int card_type, int timeout_s, std::span<unsigned char> atr,
                   std::size_t& atr_length);

// Carries apdu to the active slot on the context's route; response receives the answer with
// SW1 SW2 (-52 when longer than response).
Result SendCommandInto(std::span<const unsigned char> apdu, std::span<unsigned char> response,
                       std::size_t& response_length);

}  // namespace mireq::host
