// Where each field lies in the raw card text of an ID card: 128 UCS-2 characters, every field at
// a fixed character place and width, padded with spaces. The decodings read the text fields'
// places from here; the simulator's card texts are built from the same table.
#pragma once

#include <cstddef>

namespace mireq::idcard::layout {

struct TextField {
  std::size_t first;  // character place
  std::size_t width;  // in characters
};

inline constexpr std::size_t kCharacters = 128;
// "I" here marks a foreign permanent-resident card, "J" a residence permit.
inline constexpr std::size_t kCardTypeCharacter = 124;

namespace resident {
inline constexpr TextField kName{0, 15};
inline constexpr TextField kGenderCode{15, 1};
inline constexpr TextField kNationCode{16, 2};
inline constexpr TextField kBirthDate{18, 8};
inline constexpr TextField kAddress{26, 35};
inline constexpr TextField kIdNumber{61, 18};
inline constexpr TextField kAuthority{79, 15};
inline constexpr TextField kValidStart{94, 8};
inline constexpr TextField kValidEnd{102, 8};
inline constexpr TextField kTrailing{110, 18};  // holds the card-type character
}  // namespace resident

namespace foreign {
inline constexpr TextField kEnglishName{0, 60};
inline constexpr TextField kGenderCode{60, 1};
inline constexpr TextField kPermitNumber{61, 15};
inline constexpr TextField kNationality{76, 3};
inline constexpr TextField kChineseName{79, 15};
inline constexpr TextField kValidStart{94, 8};
inline constexpr TextField kValidEnd{102, 8};
inline constexpr TextField kBirthDate{110, 8};
inline constexpr TextField kCardVersion{118, 2};
inline constexpr TextField kAuthorityCode{120, 4};
inline constexpr TextField kCardType{124, 1};
inline constexpr TextField kReserved{125, 3};
}  // namespace foreign

}  // namespace mireq::idcard::layout
