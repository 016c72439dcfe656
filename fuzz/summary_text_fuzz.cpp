// The control's split of the GetIDCardInfo summary text ("|"-separated GBK items) and its
// mapping to the ID properties. Input: item room, then the text.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/control/summary_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::control;
  mireq::fuzz::Input in(data, size);
  const std::size_t room = in.Byte() % 24;
  const auto rest = in.Rest();
  const std::vector<char> bytes(rest.begin(), rest.end());
  const std::string_view text(bytes.data(), bytes.size());

  std::array<std::string_view, 24> items;
  items.fill("untouched");
  const std::size_t count = SplitSummaryItems(text, std::span(items).first(room));
  std::size_t characters = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (i < count && i < room) {
      MIREQ_FUZZ_CHECK(items[i].empty() ||
                       (items[i].data() >= text.data() &&
                        items[i].data() + items[i].size() <= text.data() + text.size()));
      characters += items[i].size();
    } else {
      MIREQ_FUZZ_CHECK(items[i] == "untouched");
    }
  }
  // Every character is in an item or is a separator; a last "|" ends no item.
  if (count > 0 && count <= room) {
    MIREQ_FUZZ_CHECK(characters + count - 1 == text.size() || characters + count == text.size());
  }
  MapSummaryText(text);
  return 0;
}
