// What the stripe head holds: the card waiting in it, the read cycle's state, the last write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireq::sim {

struct StripeCard {
  std::string track1;
  std::string track2;
  std::string track3;
};

enum class CycleState { kIdle, kArmed, kSwiped, kFetched };

struct StripeHeadState {
  std::optional<StripeCard> swiped;   // waiting in the head for the next read or write
  std::optional<StripeCard> fetched;  // the read cycle's card, from its swipe until the fetch
  std::optional<StripeCard> written;  // the card as the last write left it
  CycleState cycle = CycleState::kIdle;
  int selected = 0;                                  // escape selection: 2, 3, 23; 0 after reset
  std::optional<std::vector<std::uint8_t>> pending;  // ESC 't' ... text waiting for ESC 'j'

  // When set, this card is swiped whenever the head waits for one (a patient user at the
  // reader); a write changes it like any card. mireq-sim starts with the sample card here.
  std::optional<StripeCard> standing;

  // Misbehaviour for tests.
  bool refuse_write = false;      // escape write ends in 'q', framed write gets 6F 00
  bool fail_escape_read = false;  // escape read ends in 'q'
  int extra_length = 0;           // added to L2 of track-data blocks (lengths that lie)
};

}  // namespace mireq::sim
