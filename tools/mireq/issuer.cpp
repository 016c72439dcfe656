/*
 * Takes the ARQC out of field 55, has the simulated card compute the ARPC for an approval, and
 * wraps it with a fixed script as TLV hex text.
 */
#include "issuer.h"

#include "card_fields.h"
#include "text.h"

#ifdef MIREQ_HAVE_SIM_ISSUER
#include "sim/pboc_card.h"
#endif

namespace mireq::cli {

std::optional<std::string> SimulatedIssuerAnswer(std::string_view field55) {
#ifdef MIREQ_HAVE_SIM_ISSUER
  const auto elements = Field55Json(field55);
  if (!elements || !elements->contains("9F26")) return std::nullopt;
  const auto arqc = ParseHex((*elements)["9F26"].get<std::string>());
  if (!arqc || arqc->size() != 8) return std::nullopt;
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = sim::PbocCard().IssuerArpc(*arqc, approved);
  // Length 0A covers the 8-byte ARPC and the two bytes 3030. Length 18 (24 bytes) covers 7 bytes
  // of 9F18 and 17 of 86, so changing the command means updating both 0F and 18.
  return "910A" + ToHex(arpc) + "3030" +
         "7218"
         "9F180400000001"
         "860F84DA9F790A00000002000011223344";
#else
  (void)field55;
  return std::nullopt;
#endif
}

}  // namespace mireq::cli
