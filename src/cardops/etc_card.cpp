/*
 * Reads a ten-byte number from a card with a SELECT and then a READ BINARY, and renders it as Hex
 * text. One overload wraps both APDUs in the reader's card command for a command port, the other
 * hands them bare to a PC/SC slot. The select must come first, because the read names its file
 * only by a short identifier within what is then current. Both finish in EtcNumberText, so the
 * caller's buffer stays untouched until the read has succeeded.
 */
#include "cardops/etc_card.h"

#include <algorithm>
#include <array>

#include "link/frame_codec.h"
#include "session/card_slot.h"

namespace mireq::cardops {
namespace {

constexpr std::size_t kNumberOffset = 10;
constexpr std::size_t kNumberBytes = 10;
constexpr std::size_t kReplyCapacity = 255;

}  // namespace

void EtcNumberText(std::span<const std::uint8_t> data, std::span<char, kEtcNumberSize> number) {
  std::array<std::uint8_t, kNumberBytes> bytes{};
  // Bytes past the end of the answer stay 00: 15 bytes of data give five real bytes, then ten '0'
  // characters.
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    if (kNumberOffset + i < data.size()) bytes[i] = data[kNumberOffset + i];
  }
  std::fill(number.begin(), number.end(), '\0');
  frame::EncodeText(frame::TextMode::kHex, bytes, std::span<char>(number));
}

Result ReadEtcCardNumber(link::CommandPort& port, std::int32_t timeout_s,
                         std::span<char, kEtcNumberSize> number) {
  const bool hid = port.kind() == mireq::Route::kHid;
  const std::uint8_t slot = session::ActiveSlot(port.kind()) == session::Slot::kContact
                                ? session::kSlotCodeContact
                                : session::kSlotCodeContactless;
  const std::uint8_t select[] = {0x32, 0x26, slot, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01};
  // 95 is the short-identifier flag 80 plus file 15; 00 is the offset and 2B asks for 43 bytes.
  const std::uint8_t read[] = {0x32, 0x26, slot, 0x00, 0xB0, 0x95, 0x00, 0x2B};
  link::ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, kReplyCapacity, timeout_s};
  wait.hid = {link::HidWaitKind::Exchange::kPlain, timeout_s};
  const Result bad_status = hid ? MIREQ_E_APDU_FAILED : MIREQ_E_STATUS_NOT_ZERO;

  link::PortReply reply;
  Result r = port.Transact(select, wait, reply);
  // Only a transport failure on HID is passed over; a select answered with non-zero status bytes
  // still ends the operation.
  const bool select_lost = hid && reply.stage == link::PortReply::Stage::kTransport;
  if (r != MIREQ_OK && !select_lost) return r;
  if (r == MIREQ_OK && !reply.StatusOk()) return bad_status;

  r = port.Transact(read, wait, reply);
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) return bad_status;
  EtcNumberText(reply.data, number);
  return MIREQ_OK;
}

Result ReadEtcCardNumber(session::PcscSlots& slots, std::span<char, kEtcNumberSize> number) {
  const std::uint8_t select[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01};
  const std::uint8_t read[] = {0x00, 0xB0, 0x95, 0x00, 0x2B};
  std::array<std::uint8_t, 258> answer;
  std::size_t length = 0;
  if (slots.Transmit(select, answer, length) != MIREQ_OK ||
      slots.Transmit(read, answer, length) != MIREQ_OK) {
    return MIREQ_E_APDU_FAILED;
  }
  EtcNumberText(std::span(answer).first(length), number);
  return MIREQ_OK;
}

}  // namespace mireq::cardops
