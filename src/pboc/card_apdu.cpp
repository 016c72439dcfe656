#include "pboc/card_apdu.h"

#include "link/card_port.h"
#include "link/reader_context.h"
#include "pboc/ic_slot.h"

namespace mireq::pboc {

Result CardApdu(std::int32_t timeout_s, const ApduFields& command, std::span<std::uint8_t> response,
                std::size_t& response_length) {
  return ExchangeApdu(link::ContextPort(), link::CommandSet(), timeout_s, command, response,
                      response_length);
}

Result CardApduRaw(std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                   std::span<std::uint8_t> response, std::size_t& response_length) {
  return ExchangeRawApdu(link::ContextPort(), link::CommandSet(), timeout_s, apdu, response,
                         response_length);
}

}  // namespace mireq::pboc
