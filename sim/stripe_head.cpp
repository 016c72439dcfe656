/*
 * Answers the stripe head's two protocols, escape sequences and framed commands, from one shared
 * StripeHeadState. ScanStripeEscape cuts the sequences out of the stream; Escape and Framed carry
 * out the commands. Reads and writes in both get their card through CardInHead and use it up, so a
 * swipe serves one operation. An empty optional means the head sends nothing.
 * RegisterStripeCommands must run on a reader before it knows these commands.
 */
#include "sim/stripe_head.h"

#include <algorithm>

namespace mireq::sim {
namespace {

constexpr std::uint8_t kGs = 0x1D;
constexpr std::uint8_t kFs = 0x1C;
constexpr std::uint8_t kMarker = 'A';
// Longest write command the head takes before it gives up on the terminator.
constexpr std::size_t kMaxEscapeWrite = 4096;

Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// ESC '0', ESC ']', ESC 'j', ESC 'T' ']', ESC 'B' ']', ESC 't' ... GS ESC '\'.
Scan ScanStripeEscape(std::span<const std::uint8_t> p) {
  if (p.empty() || p[0] != kEsc) return {};
  if (p.size() < 2) return {Scan::kNeedMore, 0};
  switch (p[1]) {
    case '0':
    case ']':
    case 'j':
      return {Scan::kFrame, 2};
    case 'T':
    case 'B':
      if (p.size() < 3) return {Scan::kNeedMore, 0};
      return p[2] == ']' ? Scan{Scan::kFrame, 3} : Scan{};
    case 't': {
      static constexpr std::uint8_t kEnd[] = {kGs, kEsc, '\\'};
      const auto end = std::search(p.begin() + 2, p.end(), std::begin(kEnd), std::end(kEnd));
      // The length includes the three end bytes: in ESC 't' '1' '2' GS ESC '\' the end is found at
      // 4, so the frame is 7 bytes long.
      if (end != p.end()) return {Scan::kFrame, static_cast<std::size_t>(end - p.begin()) + 3};
      // Without a limit, a write that never ends would hold back the bytes after it for as long as
      // the line stays busy.
      return p.size() > kMaxEscapeWrite ? Scan{} : Scan{Scan::kNeedMore, 0};
    }
    default:
      return {};
  }
}

}  // namespace

StripeCard SampleStripeCard() {
  return {"B6222020012345678^ZHANG/SAN^2512101", "6222020012345678=25121010000012345",
          "996222020012345678=1561560000000000000003000000214000025120=000000000000=0000000000"};
}

namespace {

Bytes TrackBlock(const StripeHeadState& head, const StripeCard& card) {
  Bytes block = {static_cast<std::uint8_t>(card.track1.size()),
                 static_cast<std::uint8_t>(card.track2.size() + head.extra_length),
                 static_cast<std::uint8_t>(card.track3.size())};
  for (const std::string* t : {&card.track1, &card.track2, &card.track3}) {
    block.insert(block.end(), t->begin(), t->end());
  }
  return block;
}

// True when a card is in the head, putting the standing card through if there is one.
bool CardInHead(StripeHeadState& head) {
  // A card swiped by hand goes first. The standing card is copied, so it is there again for the
  // next command.
  if (!head.swiped && head.standing) head.swiped = head.standing;
  return head.swiped.has_value();
}

void Written(StripeHeadState& head, const StripeCard& card) {
  head.written = card;
  // The standing card takes over the new tracks, so that a later read returns what was written.
  if (head.standing) head.standing = card;
}

// ESC 'j': carries out the write or the read that was set up, once a card is swiped.
std::optional<Reply> EscapeStart(StripeHeadState& head) {
  // A standing card is put through only when a write or a read is set up; a bare ESC 'j' leaves it
  // alone.
  if ((head.pending || head.selected != 0) && !CardInHead(head)) return std::nullopt;
  if (!head.swiped) return std::nullopt;
  // A pending write goes before a selected read, and the selection stays for the next ESC 'j'.
  if (head.pending) {
    const Bytes& text = *head.pending;
    const auto marker = std::find(text.begin(), text.end(), kMarker);
    StripeCard card = *head.swiped;
    const bool with_track3 = marker != text.end();
    // The text splits at the first marker: "12A34" gives track 2 "12" and track 3 "34". Without a
    // marker all of it is track 2 and track 3 becomes empty. Track 1 stays as swiped.
    card.track2.assign(text.begin(), marker);
    card.track3.assign(with_track3 ? marker + 1 : marker, text.end());
    // Text and card are used up even when the write is refused, so another try needs both again.
    head.pending.reset();
    head.swiped.reset();
    const std::uint8_t last = head.refuse_write ? 'q' : 'p';
    if (!head.refuse_write) Written(head, card);
    return with_track3 ? Reply::Verbatim({kEsc, '0', '0', last})
                       : Reply::Verbatim({kEsc, '0', last});
  }
  if (head.selected == 0) return std::nullopt;
  const StripeCard card = *head.swiped;
  head.swiped.reset();
  Bytes reply = {kEsc, 's'};
  // Selection 2 sends track 2 alone, 3 sends the marker and track 3, and 23 sends track 2, the
  // marker and track 3.
  if (head.selected != 3) reply.insert(reply.end(), card.track2.begin(), card.track2.end());
  if (head.selected != 2) {
    reply.push_back(kMarker);
    reply.insert(reply.end(), card.track3.begin(), card.track3.end());
  }
  for (std::uint8_t b : {std::uint8_t{'?'}, kFs, kEsc}) reply.push_back(b);
  reply.push_back(head.fail_escape_read ? 'q' : 'p');
  return Reply::Verbatim(std::move(reply));
}

std::optional<Reply> Escape(ReaderState& state, const Command& command) {
  StripeHeadState& head = state.stripe;
  const Bytes& b = command.body;
  switch (b[1]) {
    case '0':
      // Reset drops the selection and the pending text but leaves a swiped card in the head.
      head.selected = 0;
      head.pending.reset();
      return std::nullopt;
    case ']':
      head.selected = 2;
      return std::nullopt;
    case 'T':
      head.selected = 3;
      return std::nullopt;
    case 'B':
      head.selected = 23;
      return std::nullopt;
    case 't':
      // Cuts off ESC 't' in front and GS ESC '\' behind. The recognizer lets no shorter sequence
      // through, so the range is valid, though it may be empty.
      head.pending = Bytes(b.begin() + 2, b.end() - 3);
      return std::nullopt;
    case 'j':
      return EscapeStart(head);
    default:
      return std::nullopt;
  }
}

std::optional<Reply> Cycle(StripeHeadState& head, std::uint8_t step) {
  switch (step) {
    case 0x01:
      head.cycle = CycleState::kArmed;
      // Drops the card of an earlier cycle. A card already waiting in swiped stays, and the next
      // step 02 picks it up.
      head.fetched.reset();
      return Reply::Status(0x00, 0x00);
    case 0x02:
      // The cycle advances when the host polls, not at the swipe itself. Moving the card to
      // fetched keeps other reads from taking it.
      if (head.cycle == CycleState::kArmed && CardInHead(head)) {
        head.fetched = head.swiped;
        head.swiped.reset();
        head.cycle = CycleState::kSwiped;
      }
      if (head.cycle == CycleState::kIdle) return Reply::Status(0x6A, 0x00);
      // Armed without a card and already fetched both answer 00 00.
      return Reply::Status(0x00, head.cycle == CycleState::kSwiped ? 0x01 : 0x00);
    case 0x03:
      // The state is checked as well as the card, because a cancel sets the cycle idle without
      // clearing fetched.
      if (head.cycle != CycleState::kSwiped || !head.fetched) return Reply::Status(0x6A, 0x01);
      head.cycle = CycleState::kFetched;
      return Reply::Status(0x00, 0x00, TrackBlock(head, *head.fetched));
    case 0x04:
      head.cycle = CycleState::kIdle;
      head.fetched.reset();
      return Reply::Status(0x00, 0x00);
    default:
      return Reply::Status(0x6F, 0x02);
  }
}

std::optional<Reply> Framed(ReaderState& state, const Command& command) {
  StripeHeadState& head = state.stripe;
  const Bytes& b = command.body;  // 32 60 sub [data]
  if (b.size() < 3) return Reply::Status(0x6F, 0x00);
  switch (b[2]) {
    case 0x05: {
      if (!CardInHead(head)) return std::nullopt;
      const StripeCard card = *head.swiped;
      head.swiped.reset();
      return Reply::Status(0x00, 0x00, TrackBlock(head, card));
    }
    case 0x06: {
      // 00 L2 L3 track 2 track 3
      if (b.size() < 6 || b.size() != 6u + b[4] + b[5]) return Reply::Status(0x6F, 0x01);
      if (!CardInHead(head)) return std::nullopt;
      StripeCard card = *head.swiped;
      // The card is gone even if the write is then refused.
      head.swiped.reset();
      if (head.refuse_write) return Reply::Status(0x6F, 0x00);
      card.track2.assign(b.begin() + 6, b.begin() + 6 + b[4]);
      card.track3.assign(b.begin() + 6 + b[4], b.end());
      Written(head, card);
      return Reply::Status(0x00, 0x00);
    }
    case 0x07:
      head.cycle = CycleState::kIdle;
      return Reply::Status(0x00, 0x00);
    case 0x08:
      if (b.size() != 4) return Reply::Status(0x6F, 0x01);
      return Cycle(head, b[3]);
    default:
      return Reply::Status(0x6F, 0x03);
  }
}

}  // namespace

void RegisterStripeCommands(Reader& reader) {
  reader.AddRecognizer(Family::kEscape, ScanStripeEscape);
  // A hex escape takes in as many hex digits as follow, so '0' is written as \x30 and "B" stands
  // in a literal of its own; "\x1bB" would be read as one number.
  for (const char* prefix : {"\x1b\x30", "\x1b]", "\x1bT",
                             "\x1b"
                             "B",
                             "\x1bt", "\x1bj"}) {
    reader.commands().Add(Family::kEscape, B(prefix), Escape, "stripe escape");
  }
  reader.commands().AddBody({0x32, 0x60}, Framed, "stripe");
}

void SwipeStripe(Simulator& simulator, const StripeCard& card) {
  // Replaces a card still waiting in the head. The standing card is untouched and serves again
  // once this one is used up.
  simulator.WithReader([&](Reader& reader) { reader.state().stripe.swiped = card; });
}

std::optional<StripeCard> LastWrittenStripe(Simulator& simulator) {
  // Empty until a write succeeds; a refused one leaves the earlier value.
  return simulator.WithReader([](Reader& reader) { return reader.state().stripe.written; });
}

CycleState StripeCycle(Simulator& simulator) {
  return simulator.WithReader([](Reader& reader) { return reader.state().stripe.cycle; });
}

}  // namespace mireq::sim
