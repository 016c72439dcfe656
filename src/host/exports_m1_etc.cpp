// ETC and M1 card exports: thin entries over the card operations on the context's link.
#include <algorithm>
#include <span>

#include "Mireq_GetCardInfo.h"
#include "cardops/etc_card.h"
#include "cardops/m1_card.h"
#include "cardops/m1_storage_card.h"
#include "core/call_turn.h"
#include "session/card_route.h"

namespace {

using mireq::Result;
namespace cardops = mireq::cardops;

namespace session = mireq::session;

// The M1 commands: the reader's own on its link (no opening on demand, the extension-port
// switch when one is set), or the storage card commands of a PC/SC reader.
session::CardRoute M1Route() {
  return session::ChooseCardRoute(session::Operation::kIcCard);
}

cardops::M1StorageCard& StorageCard() {
  return cardops::ProcessM1StorageCard(session::Pcsc());
}

int Request(int timeout, unsigned char* card_type, char* uid, unsigned char* uid_length,
            bool quick) {
  if (card_type == nullptr || uid == nullptr || uid_length == nullptr) return MIREQ_E_NULL_POINTER;
  cardops::M1CardId id;
  const session::CardRoute route = M1Route();
  const Result r = route.OnPcsc() ? StorageCard().Request(id)
                                  : cardops::M1Request(*route.link, timeout, quick, id);
  if (r != MIREQ_OK) return r;
  *card_type = id.card_type;
  // The UID text and its zero, as long as the UID is.
  std::copy_n(id.uid_text.begin(), 2 * id.uid_length + 1, uid);
  *uid_length = id.uid_length;
  return MIREQ_OK;
}

int ValueCommand(cardops::M1ValueOp op, unsigned char block, int value) {
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().Value(op, block, value);
  return cardops::M1ValueCommand(*route.link, op, block, value);
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL ETC_ReadCardNum(char* cardNum, int timeout) {
  const mireq::ExportCall turn;
  if (cardNum == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<char, cardops::kEtcNumberSize> number(cardNum, cardops::kEtcNumberSize);
  return cardops::ReadEtcCardNumber(
      *session::ChooseCardRoute(session::Operation::kIcCard, cardops::kEtcPolicy).card, timeout,
      number);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_Request(int timeout, unsigned char* cardType, char* uid,
                                                   unsigned char* uidLen) {
  const mireq::ExportCall turn;
  return Request(timeout, cardType, uid, uidLen, false);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_Request_QL(int timeout, unsigned char* cardType,
                                                      char* uid, unsigned char* uidLen) {
  const mireq::ExportCall turn;
  return Request(timeout, cardType, uid, uidLen, true);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_Authentication(unsigned char first, unsigned char second,
                                                          const unsigned char* key) {
  const mireq::ExportCall turn;
  if (key == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<const unsigned char, cardops::kM1KeySize> key_bytes(key, cardops::kM1KeySize);
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().Authenticate(first, second, key_bytes);
  return cardops::M1Authenticate(*route.link, first, second, key_bytes);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_ReadBlock(unsigned char block, unsigned char* data,
                                                     unsigned char* dataLen) {
  const mireq::ExportCall turn;
  if (data == nullptr || dataLen == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<unsigned char, cardops::kM1BlockSize> bytes(data, cardops::kM1BlockSize);
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().ReadBlock(block, bytes, *dataLen);
  return cardops::M1ReadBlock(*route.link, block, bytes, *dataLen);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_WriteBlock(unsigned char block,
                                                      const unsigned char* data) {
  const mireq::ExportCall turn;
  if (data == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<const unsigned char, cardops::kM1BlockSize> bytes(data, cardops::kM1BlockSize);
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().WriteBlock(block, bytes);
  return cardops::M1WriteBlock(*route.link, block, bytes);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_initVal(unsigned char block, int value) {
  const mireq::ExportCall turn;
  return ValueCommand(cardops::M1ValueOp::kInit, block, value);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_ReadVal(unsigned char block, int* value) {
  const mireq::ExportCall turn;
  if (value == nullptr) return MIREQ_E_NULL_POINTER;
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().ReadValue(block, *value);
  return cardops::M1ReadValue(*route.link, block, *value);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_IncreaseVal(unsigned char block, int value) {
  const mireq::ExportCall turn;
  return ValueCommand(cardops::M1ValueOp::kIncrease, block, value);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_DecreaseVal(unsigned char block, int value) {
  const mireq::ExportCall turn;
  return ValueCommand(cardops::M1ValueOp::kDecrease, block, value);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_Restore(unsigned char block) {
  const mireq::ExportCall turn;
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().Restore(block);
  return cardops::M1Restore(*route.link, block);
}

extern "C" MIREQ_API int MIREQ_CALL M1Card_Transfer(unsigned char block) {
  const mireq::ExportCall turn;
  const session::CardRoute route = M1Route();
  if (route.OnPcsc()) return StorageCard().Transfer(block);
  return cardops::M1Transfer(*route.link, block);
}
