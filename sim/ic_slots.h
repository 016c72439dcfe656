// The reader's three IC card slots (contact, contactless field, second contact) with the card
// each may hold, the M1 card the field may hold instead, and the card models that come with
// the simulator (ETC card).
#pragma once

#include <cstdint>
#include <memory>

#include "sim/card_model.h"
#include "sim/m1_card_model.h"

namespace mireq::sim {

struct IcSlot {
  std::shared_ptr<ApduCard> card;
  bool powered = false;
  T0Transport t0;  // the contact slot under the hex-frame command sets

  void Insert(std::shared_ptr<ApduCard> c) {
    card = std::move(c);
    powered = false;
    t0.Reset();
  }
  void Remove() { Insert(nullptr); }
};

struct IcCards {
  IcSlot contact;              // slot code 0x00
  IcSlot field;                // slot code 0xFF
  IcSlot second;               // slot code 0x10
  std::shared_ptr<M1Card> m1;  // an M1 card in the field (answers the M1 command set)

  // Slot by the slot code of a card command; nullptr for an unknown code.
  IcSlot* BySlotCode(std::uint8_t code);
};

// Reader status bytes of the card commands.
inline constexpr std::uint8_t kIcNoCard[2] = {0x10, 0x02};       // also the status answer
inline constexpr std::uint8_t kIcCardPresent[2] = {0x10, 0x04};  // status: present, not powered
inline constexpr std::uint8_t kIcCardPowered[2] = {0x10, 0x03};  // status: powered
inline constexpr std::uint8_t kIcNotPowered[2] = {0x10, 0x05};   // APDU to an unpowered card
inline constexpr std::uint8_t kIcBadSlot[2] = {0x10, 0x06};
inline constexpr std::uint8_t kM1Failed[2] = {0x00, 0x01};  // M1 card did not do it
// One status byte of the hex-frame command set.
inline constexpr std::uint8_t kHexFailed = 0x01;

// The ETC user card: DF 10 01 with EF 15 of 43 bytes; the card number is bytes 10..19.
// Without file 15 READ BINARY answers 6A 82.
std::shared_ptr<FileCard> MakeEtcCard(const Bytes& card_number /* 10 bytes */,
                                      bool with_file = true);
// The EF 15 contents the ETC card is made with (issuer data around the number).
Bytes EtcFile(const Bytes& card_number);

// The cards the mireq-sim program starts with: the PBOC debit card (sim/pboc_card.h) in the
// contact slot, the ETC card (number 44 01 23 45 67 89 AB CD EF 10) in the field and an
// M1 card (UID DE AD BE EF, transport keys) beside it.
void InsertDemoCards(IcCards& cards);

}  // namespace mireq::sim
