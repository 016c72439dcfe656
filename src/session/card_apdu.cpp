#include "session/card_apdu.h"

#include "session/context_port.h"
#include "session/reader_context.h"
#include "session/slot_link.h"

namespace mireq::session {

Result CardApdu(std::int32_t timeout_s, const ApduFields& command, std::span<std::uint8_t> response,
                std::size_t& response_length) {
  return ExchangeApdu(ContextPort(), CommandSet(), timeout_s, command, response, response_length);
}

Result CardApduRaw(std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                   std::span<std::uint8_t> response, std::size_t& response_length) {
  return ExchangeRawApdu(ContextPort(), CommandSet(), timeout_s, apdu, response, response_length);
}

}  // namespace mireq::session
