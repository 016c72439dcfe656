#include "pboc/card_apdu.h"

#include "pboc/ic_slot.h"
#include "session/context_port.h"
#include "session/reader_context.h"

namespace mireq::pboc {

Result CardApdu(std::int32_t timeout_s, const ApduFields& command, std::span<std::uint8_t> response,
                std::size_t& response_length) {
  return ExchangeApdu(session::ContextPort(), session::CommandSet(), timeout_s, command, response,
                      response_length);
}

Result CardApduRaw(std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                   std::span<std::uint8_t> response, std::size_t& response_length) {
  return ExchangeRawApdu(session::ContextPort(), session::CommandSet(), timeout_s, apdu, response,
                         response_length);
}

}  // namespace mireq::pboc
