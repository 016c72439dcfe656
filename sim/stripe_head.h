// The reader's magnetic stripe head: a virtual card is swiped through it, and it answers both
// of its protocols: the escape sequences on the serial line (ESC '0' reset, ESC ']' / ESC 'T' ']'
// / ESC 'B' ']' track selection, ESC 'j' start, ESC 't' ... GS ESC '\' write) and the framed
// commands 60 05 (read), 60 06 (write), 60 07 (cancel) and 60 08 01..04 (the read cycle) in
// nibble frames and raw frames (serial and HID).
//
// A blocking read or write waits for a swipe: with a card swiped it is answered at once, else
// the head stays silent (the host's wait runs out). The read cycle: armed by 60 08 01, swiped
// once a card passes while armed (60 08 02 then answers 00 01), fetched by 60 08 03, idle after
// 60 08 04 or a cancel. Not armed, 60 08 02 answers 6A 00; nothing to fetch, 60 08 03 6A 01.
#pragma once

#include "sim/reader.h"
#include "sim/simulator.h"
#include "sim/stripe_state.h"

namespace mireq::sim {

// A bank card as most stripes carry it (sentinels left to the reader, as it delivers them).
StripeCard SampleStripeCard();

// Registers the head's handlers and its escape recognizer (Reader::Reader does this).
void RegisterStripeCommands(Reader& reader);

// Test and tool controls, each under the simulator's lock.
void SwipeStripe(Simulator& simulator, const StripeCard& card);
std::optional<StripeCard> LastWrittenStripe(Simulator& simulator);
CycleState StripeCycle(Simulator& simulator);

}  // namespace mireq::sim
