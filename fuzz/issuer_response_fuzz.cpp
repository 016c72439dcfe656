// The issuer response text (91 / 72 / 9F18 / 86) as a caller passes it, on both routes.
// Input: route, then the text.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "pboc/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::pboc;
  using mireq::Route;
  mireq::fuzz::Input in(data, size);
  const Route route = in.Bool() ? Route::kHid : Route::kSerial;
  const auto rest = in.Rest();
  const auto text = mireq::fuzz::CText(rest);
  IssuerResponse response;
  const mireq::Result r =
      ParseIssuerResponse(std::string_view(text.data(), rest.size()), route, response);
  if (r == MIREQ_OK) {
    MIREQ_FUZZ_CHECK(response.command_count <= kMaxScriptCommands);
    for (std::size_t i = 0; i < response.command_count; ++i) {
      MIREQ_FUZZ_CHECK(response.commands[i].length <= kMaxValueLength);
    }
    // The ARC follows the ARPC's 8 bytes; a shorter 91 goes to the card as given, with none.
    const std::size_t length = response.authentication.length;
    MIREQ_FUZZ_CHECK(response.arc().size() == (length > 8 ? length - 8 : 0));
  }
  return 0;
}
