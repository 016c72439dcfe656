// The "|"-separated summary text that GetIDCardInfo returns, taken apart for the control's ID
// properties. Pure functions over the text; no reader, no control.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace mireq::control {

// Splits text into items at each "|" character and writes views of them (into text) to items,
// in order, without the separators. Returns how many items the text holds; items past
// items.size() are counted but not written, and the entries past the count are left alone.
// The text is GBK: the second byte of a double-byte character may be 0x7C, the byte of "|",
// and is never taken for a separator. Text after the last "|" is one more item; an empty text
// holds no item.
std::size_t SplitSummaryItems(std::string_view text, std::span<std::string_view> items);

// The control's ID properties, by property name: what GetIDCardInfo's summary fills.
struct SummaryIdFields {
  std::string IDname;
  std::string En_name;
  std::string gender;
  std::string nation;
  std::string birthday;
  std::string address;
  std::string cardID;
  std::string issuingOrg;
  std::string validStart;
  std::string validEnd;
  std::string genderCode;
  std::string nationCode;
  std::string ID_CardVer;
  std::string ID_CardTag;
  std::string appendMsg;

  friend bool operator==(const SummaryIdFields&, const SummaryIdFields&) = default;
};

// Maps a summary text to the ID properties: item 1 is the card-type tag; a tag starting with
// "I" is a foreign permanent-resident card (English name, gender, permit number, nationality
// code, Chinese name, validity start and end, birth date, card version, authority code), any
// other tag a resident card (name, gender, nation, birth date, address, ID number, authority,
// validity start and end). Items the text does not hold give empty properties; items are kept
// whole, whatever their length. genderCode, nationCode and appendMsg stay empty.
SummaryIdFields MapSummaryText(std::string_view summary);

}  // namespace mireq::control
