#include "host/control/summary_text.h"

#include <array>
#include <cstdint>

namespace mireq::control {

namespace {

// First byte of a GBK double-byte character.
bool IsGbkLeadByte(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b >= 0x81 && b <= 0xFE;
}

}  // namespace

std::size_t SplitSummaryItems(std::string_view text, std::span<std::string_view> items) {
  if (text.empty()) return 0;
  std::size_t count = 0;
  std::size_t start = 0;
  auto add = [&](std::size_t end) {
    if (count < items.size()) items[count] = text.substr(start, end - start);
    ++count;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsGbkLeadByte(text[i]) && i + 1 < text.size()) {
      ++i;  // the trail byte belongs to the character
    } else if (text[i] == '|') {
      add(i);
      start = i + 1;
    }
  }
  if (start < text.size()) add(text.size());
  return count;
}

SummaryIdFields MapSummaryText(std::string_view summary) {
  // Eleven items are the most either card kind uses; the rest (codes, trailing field, photo
  // texts) are not shown.
  std::array<std::string_view, 11> items{};
  SplitSummaryItems(summary, items);
  auto item = [&](std::size_t n) { return std::string(items[n - 1]); };

  SummaryIdFields fields;
  fields.ID_CardTag = item(1);
  if (!items[0].empty() && items[0].front() == 'I') {
    fields.En_name = item(2);
    fields.gender = item(3);
    fields.cardID = item(4);
    fields.nation = item(5);
    fields.IDname = item(6);
    fields.validStart = item(7);
    fields.validEnd = item(8);
    fields.birthday = item(9);
    fields.ID_CardVer = item(10);
    fields.issuingOrg = item(11);
  } else {
    fields.IDname = item(2);
    fields.gender = item(3);
    fields.nation = item(4);
    fields.birthday = item(5);
    fields.address = item(6);
    fields.cardID = item(7);
    fields.issuingOrg = item(8);
    fields.validStart = item(9);
    fields.validEnd = item(10);
  }
  return fields;
}

}  // namespace mireq::control
