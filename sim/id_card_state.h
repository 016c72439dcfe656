// The reader's ID card module as the simulator holds it: the card on the reader (or none), the
// SAM identity and switches tests use to make the module misbehave.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireq::sim {

struct VirtualIdCard {
  std::array<std::uint8_t, 256> text{};  // raw card text, UCS-2 little-endian
  std::array<std::uint8_t, 1024> photo{};
  std::array<std::uint8_t, 1024> fingerprint{};
  std::vector<std::uint8_t> serial_number;  // sent before 90 00
};

struct IdModuleState {
  std::optional<VirtualIdCard> card;  // nullopt: no card on the reader
  // Five numbers of the SAM identity, sent little-endian: u16, u16, u32, u32, u32.
  std::uint16_t sam_main = 5;
  std::uint16_t sam_sub = 1;
  std::uint32_t sam_date = 20110516;
  std::uint32_t sam_serial = 3061574;
  std::uint32_t sam_number = 2132802125;
  // Status bytes of a card reply (a module that fails reports something else than 00 00).
  std::array<std::uint8_t, 2> card_status{0x00, 0x00};
  // Data bytes left off the end of a card reply (the frame stays well-formed).
  std::size_t card_data_short_by = 0;
};

// A card from a fixture file (see sim/cards/README.md). The photo comes from the file named
// by its "photo" line, relative to the fixture's folder. false with error set on failure.
bool LoadIdCard(const std::string& path, VirtualIdCard& card, std::string& error);

// The folder of the card fixtures: MIREQ_SIM_CARDS when set, else share/mireq/cards in the
// nearest folder above the program or library running this code (an installed copy's prefix,
// the build tree's top); empty when there is none.
std::string IdCardFixtureDir();

// A fixture named by its path, or by its bare name from IdCardFixtureDir() ("foreign_id" or
// "foreign_id.card"). Empty when neither is a file.
std::string FindIdCardFixture(const std::string& given);

}  // namespace mireq::sim
