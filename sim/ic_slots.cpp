/*
 * Finds slots by code and builds the cards the simulator starts with. InsertDemoCards fills the
 * slots through Insert, which leaves them unpowered, so a host must power a card on before sending
 * it an APDU.
 */
#include "sim/ic_slots.h"

#include "sim/pboc_card.h"

namespace mireq::sim {

IcSlot* IcCards::BySlotCode(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return &contact;
    case 0xFF:
      return &field;
    case 0x10:
      return &second;
    default:
      return nullptr;
  }
}

Bytes EtcFile(const Bytes& card_number) {
  // The parts fill bytes 0 to 9, 10 to 19 and 20 to 27; bytes 28 to 42 stay zero. A short card
  // number is padded with zeros and a long one is cut after ten bytes.
  Bytes file(43, 0x00);
  // Issuer identification, card type and version before the number; dates and vehicle data
  // after it.
  const std::uint8_t head[10] = {0xC9, 0xBD, 0xB6, 0xAB, 0x37, 0x01, 0x16, 0x01, 0x00, 0x01};
  std::copy(std::begin(head), std::end(head), file.begin());
  for (std::size_t i = 0; i < 10 && i < card_number.size(); ++i) file[10 + i] = card_number[i];
  const std::uint8_t tail[] = {0x20, 0x24, 0x01, 0x01, 0x20, 0x34, 0x12, 0x31};
  std::copy(std::begin(tail), std::end(tail), file.begin() + 20);
  return file;
}

std::shared_ptr<FileCard> MakeEtcCard(const Bytes& card_number, bool with_file) {
  auto card = std::make_shared<FileCard>(Bytes{0x3B, 0x6D, 0x00, 0x00, 0x57, 0x44, 0x36, 0x00});
  FileCard::Df& df = card->AddDf(0x1001);
  // The DF exists either way; only the file in it is left out.
  if (with_file) df.efs[0x15].binary = EtcFile(card_number);
  return card;
}

void InsertDemoCards(IcCards& cards) {
  cards.contact.Insert(std::make_shared<PbocCard>());
  cards.field.Insert(MakeEtcCard({0x44, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10}));
  cards.m1 = std::make_shared<M1Card>();
}

}  // namespace mireq::sim
