// The reader's IC card command set: slot power, card status and the card command (APDU) on
// nibble and raw frames, the contact-slot commands of the hex-frame command sets, and the M1
// command set on the card in the field.
#include <optional>

#include "sim/ic_slots.h"
#include "sim/reader.h"

namespace mireq::sim {
namespace {

// First body byte of the commands added with AddBody below. The command code follows it, so
// parameters start at body[2].
constexpr std::uint8_t kPrefix = 0x32;

Reply Status(const std::uint8_t (&s)[2], std::span<const std::uint8_t> data = {}) {
  return Reply::Status(s[0], s[1], data);
}
Reply Ok(std::span<const std::uint8_t> data = {}) {
  return Reply::Status(0x00, 0x00, data);
}
// Hex-frame replies: one status byte, then the data.
Reply Hex(std::uint8_t status, std::span<const std::uint8_t> data = {}) {
  Reply reply;
  reply.body.reserve(1 + data.size());
  reply.body.push_back(status);
  for (std::uint8_t b : data) reply.body.push_back(b);
  return reply;
}

// Shared by the contact slots and the field. The card and the T0 transport are both reset, so
// nothing of an exchange begun before the power-on carries over. Powering on a slot that is
// already on is allowed and works as a reset.
Reply PowerOn(IcSlot& slot) {
  if (!slot.card) return Status(kIcNoCard);
  slot.card->Reset();
  slot.t0.Reset();
  slot.powered = true;
  return Ok(slot.card->Atr());
}

// 32 21 00: the contact slot's state.
std::optional<Reply> CardStatus(ReaderState& state, const Command&) {
  const IcSlot& slot = state.ic.contact;
  if (!slot.card) return Status(kIcNoCard);
  return Status(slot.powered ? kIcCardPowered : kIcCardPresent);
}

// 32 22 00 00 <slot code>
std::optional<Reply> ContactOn(ReaderState& state, const Command& c) {
  // A body too short to hold the slot code means the contact slot. Code 0xFF is a bad slot here,
  // although BySlotCode knows it, because the field has its own power commands.
  const std::uint8_t code = c.body.size() >= 5 ? c.body[4] : 0x00;
  IcSlot* slot = code == 0x10 ? &state.ic.second : code == 0x00 ? &state.ic.contact : nullptr;
  if (slot == nullptr) return Status(kIcBadSlot);
  return PowerOn(*slot);
}

// 32 23 <slot code>
std::optional<Reply> ContactOff(ReaderState& state, const Command& c) {
  const std::uint8_t code = c.body.size() >= 3 ? c.body[2] : 0x00;
  IcSlot* slot = code == 0x10 ? &state.ic.second : code == 0x00 ? &state.ic.contact : nullptr;
  if (slot == nullptr) return Status(kIcBadSlot);
  // The card is not checked, so switching off an empty or unpowered slot also succeeds.
  slot->powered = false;
  return Ok();
}

// 32 24 00 [00]
std::optional<Reply> FieldOn(ReaderState& state, const Command&) {
  return PowerOn(state.ic.field);
}

std::optional<Reply> FieldOff(ReaderState& state, const Command&) {
  state.ic.field.powered = false;
  return Ok();
}

// 32 26 <slot code> <APDU>. The reader fetches long answers (61xx) and repeats commands with
// the right length (6Cxx) itself, so the host gets the card's data at once.
std::optional<Reply> CardCommand(ReaderState& state, const Command& c) {
  // The checks run from slot to card to power, so the host learns the first reason that applies:
  // an empty slot reports no card, not missing power.
  if (c.body.size() < 3) return Status(kIcBadSlot);
  IcSlot* slot = state.ic.BySlotCode(c.body[2]);
  if (slot == nullptr) return Status(kIcBadSlot);
  if (!slot->card) return Status(kIcNoCard);
  if (!slot->powered) return Status(kIcNotPowered);
  const std::optional<Apdu> apdu = ParseApdu(std::span(c.body).subspan(3));
  // A malformed APDU is the card's error, not the reader's: the reply carries the reader's status
  // 00 00 and the card's status word as its data.
  if (!apdu) return Ok(Answer(kSwWrongLength));
  return Ok(slot->card->Process(*apdu));
}

// Hex-frame command set, contact slot only.
std::optional<Reply> HexPowerOn(ReaderState& state, const Command&) {
  // Same steps as PowerOn, but with the one-byte status of the hex frames and without telling the
  // host why it failed.
  IcSlot& slot = state.ic.contact;
  if (!slot.card) return Hex(kHexFailed);
  slot.card->Reset();
  slot.t0.Reset();
  slot.powered = true;
  return Hex(0x00, slot.card->Atr());
}

std::optional<Reply> HexPowerOff(ReaderState& state, const Command&) {
  state.ic.contact.powered = false;
  return Hex(0x00);
}

std::optional<Reply> HexStatus(ReaderState& state, const Command&) {
  // Only the presence of a card counts here; unlike CardStatus, this answer does not show whether
  // it is powered.
  const std::uint8_t answer = state.ic.contact.card ? 'U' : 'N';
  return Hex(0x00, std::span(&answer, 1));
}

std::optional<Reply> HexApdu(ReaderState& state, const Command& c) {
  IcSlot& slot = state.ic.contact;
  if (!slot.card || !slot.powered) return Hex(kHexFailed);
  // body[0] is the command byte itself, so the card's bytes start at 1. They pass through the
  // slot's T0 transport, whose state lasts from one command to the next until a power-on or a card
  // change resets it.
  return Hex(0x00, slot.t0.Exchange(*slot.card, std::span(c.body).subspan(1)));
}

// --- M1 --------------------------------------------------------------------------------------

std::int32_t BigEndian(std::span<const std::uint8_t> b) {
  // Needs at least four bytes. Each is widened to unsigned before the shift, so a top byte of 0x80
  // or more does not shift into an int's sign bit. 00 00 01 00 gives 256 and FF FF FF FF gives -1.
  return static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                   std::uint32_t{b[2]} << 8 | b[3]);
}

// Runs fn on the field's M1 card when the body has `size` bytes; the reader's failure status
// otherwise.
template <typename Fn>
std::optional<Reply> WithM1(ReaderState& state, const Command& c, std::size_t size, Fn fn) {
  // size counts the whole body, including prefix and command code, while fn gets the bytes from
  // body[2] on. A size of 3 therefore leaves one parameter byte, d[0]. The exact match is what
  // lets the callbacks below index their bytes without checks of their own.
  if (!state.ic.m1 || c.body.size() != size) return Status(kM1Failed);
  return fn(*state.ic.m1, std::span<const std::uint8_t>(c.body).subspan(2));
}
Reply Done(bool ok) {
  return ok ? Ok() : Status(kM1Failed);
}

std::optional<Reply> M1Request(ReaderState& state, const Command& c) {
  // The two parameter bytes must be present but are not looked at. The answer is the card type in
  // one byte, followed by the UID.
  return WithM1(state, c, 4, [](M1Card& card, auto) {
    card.Activate();
    Bytes data;
    data.reserve(1 + card.uid().size());
    data.push_back(card.card_type());
    for (std::uint8_t b : card.uid()) data.push_back(b);
    return Ok(data);
  });
}

// 32 42 <key: 60/00 A, 61/01 B> <sector> <key 6>
std::optional<Reply> M1Auth(ReaderState& state, const Command& c) {
  return WithM1(state, c, 10, [](M1Card& card, std::span<const std::uint8_t> d) {
    if (d[0] != 0x60 && d[0] != 0x61 && d[0] != 0x00 && d[0] != 0x01) return Status(kM1Failed);
    // Bit 0 alone separates the keys once the four codes are checked: 0x60 and 0x00 give key A,
    // 0x61 and 0x01 give key B.
    const auto type = (d[0] & 0x01) ? M1Card::KeyType::kB : M1Card::KeyType::kA;
    M1Card::Key key;
    // Of the 10 body bytes, 8 reach this callback: key type, sector, then the six key bytes at
    // d[2] to d[7].
    std::copy(d.begin() + 2, d.begin() + 8, key.begin());
    return Done(card.Authenticate(type, d[1], key));
  });
}

std::optional<Reply> M1Read(ReaderState& state, const Command& c) {
  return WithM1(state, c, 3, [](M1Card& card, std::span<const std::uint8_t> d) {
    const auto block = card.Read(d[0]);
    return block ? Ok(*block) : Status(kM1Failed);
  });
}

std::optional<Reply> M1Write(ReaderState& state, const Command& c) {
  // 19 bytes are prefix, code, block number and 16 data bytes. The copy below takes everything
  // after the block number, so the size check also bounds it.
  return WithM1(state, c, 19, [](M1Card& card, std::span<const std::uint8_t> d) {
    M1Card::Block block;
    std::copy(d.begin() + 1, d.end(), block.begin());
    return Done(card.Write(d[0], block));
  });
}

std::optional<Reply> M1ReadValue(ReaderState& state, const Command& c) {
  return WithM1(state, c, 3, [](M1Card& card, std::span<const std::uint8_t> d) {
    const auto value = card.ReadValue(d[0]);
    if (!value) return Status(kM1Failed);
    // Shifting the unsigned form gives the two's complement bytes, most significant first: -2 goes
    // out as FF FF FF FE. BigEndian reads the same layout back.
    const auto v = static_cast<std::uint32_t>(*value);
    const std::uint8_t be[4] = {static_cast<std::uint8_t>(v >> 24),
                                static_cast<std::uint8_t>(v >> 16),
                                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return Ok(be);
  });
}

// One handler for the commands that take a block number and a signed value. The card method is a
// template argument, so each instance is a plain function for the table. 7 bytes are prefix, code,
// block and the four value bytes.
template <bool (M1Card::*Op)(int, std::int32_t)>
std::optional<Reply> M1Value(ReaderState& state, const Command& c) {
  return WithM1(state, c, 7, [](M1Card& card, std::span<const std::uint8_t> d) {
    return Done((card.*Op)(d[0], BigEndian(d.subspan(1))));
  });
}

// The same scheme for the commands that take only a block number.
template <bool (M1Card::*Op)(int)>
std::optional<Reply> M1Block(ReaderState& state, const Command& c) {
  return WithM1(state, c, 3, [](M1Card& card, std::span<const std::uint8_t> d) {
    return Done((card.*Op)(d[0]));
  });
}

}  // namespace

void RegisterIcCardCommands(CommandTable& table) {
  table.AddBody({kPrefix, 0x21}, CardStatus, "ic-status");
  table.AddBody({kPrefix, 0x22}, ContactOn, "ic-contact-on");
  table.AddBody({kPrefix, 0x23}, ContactOff, "ic-contact-off");
  table.AddBody({kPrefix, 0x24}, FieldOn, "ic-field-on");
  table.AddBody({kPrefix, 0x25}, FieldOff, "ic-field-off");
  table.AddBody({kPrefix, 0x26}, CardCommand, "ic-apdu");

  // Hex-frame commands have no prefix, so the first body byte is the command. The 0x32 here means
  // power on and is unrelated to kPrefix.
  table.Add(Family::kHex, {0x32}, HexPowerOn, "ic-hex-on");
  table.Add(Family::kHex, {0x03}, HexPowerOff, "ic-hex-off");
  table.Add(Family::kHex, {0x0D}, HexStatus, "ic-hex-status");
  table.Add(Family::kHex, {0x33}, HexApdu, "ic-hex-apdu");

  table.AddBody({kPrefix, 0x41}, M1Request, "m1-request");
  table.AddBody({kPrefix, 0x42}, M1Auth, "m1-auth");
  table.AddBody({kPrefix, 0x43}, M1Read, "m1-read");
  table.AddBody({kPrefix, 0x44}, M1Write, "m1-write");
  table.AddBody({kPrefix, 0x45}, M1ReadValue, "m1-read-value");
  table.AddBody({kPrefix, 0x46}, M1Value<&M1Card::InitValue>, "m1-init-value");
  table.AddBody({kPrefix, 0x47}, M1Value<&M1Card::Increase>, "m1-increase");
  table.AddBody({kPrefix, 0x48}, M1Value<&M1Card::Decrease>, "m1-decrease");
  table.AddBody({kPrefix, 0x4B}, M1Block<&M1Card::Restore>, "m1-restore");
  table.AddBody({kPrefix, 0x4C}, M1Block<&M1Card::Transfer>, "m1-transfer");
}

}  // namespace mireq::sim
