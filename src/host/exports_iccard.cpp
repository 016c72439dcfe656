// IC card slot exports: thin entries over the slot operations on the context's link.
#include <span>

#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "host/iccard_calls.h"
#include "pboc/application.h"
#include "session/card_route.h"
#include "session/slot_link.h"

namespace {

using mireq::Result;
namespace pboc = mireq::pboc;
namespace session = mireq::session;

session::CardRoute SlotRoute() {
  return session::ChooseCardRoute(session::Operation::kIcCard, session::kSlotCommandPolicy);
}

}  // namespace

namespace mireq::host {

Result PowerOnInto(int card_type, int timeout_s, std::span<unsigned char> atr,
                   std::size_t& atr_length) {
  const session::CardRoute route = SlotRoute();
  const Result r = route.card->PowerOn(card_type, timeout_s, atr, atr_length);
  // A card powered over HID or PC/SC starts without the card-risk lists of an earlier card.
  if (r == MIREQ_OK && (route.OnPcsc() || route.OnHid())) {
    pboc::ProcessPbocState().ForgetCardRiskData();
  }
  return r;
}

Result SendCommandInto(std::span<const unsigned char> apdu, std::span<unsigned char> response,
                       std::size_t& response_length) {
  return SlotRoute().card->ExchangeRaw(0, apdu, response, response_length);
}

}  // namespace mireq::host

extern "C" MIREQ_API int MIREQ_CALL ICCardPowerOn(int CardType, int timeout,
                                                  unsigned char* pPowerOnData, int* pDataLen) {
  const mireq::ExportCall turn;
  if (pPowerOnData == nullptr || pDataLen == nullptr) return MIREQ_E_NULL_POINTER;
  std::size_t length = 0;
  const Result r = mireq::host::PowerOnInto(
      CardType, timeout, std::span(pPowerOnData, session::kPowerOnDataSize), length);
  if (r == MIREQ_OK) *pDataLen = static_cast<int>(length);
  return r;
}

extern "C" MIREQ_API int MIREQ_CALL ICCardPowerOff(void) {
  const mireq::ExportCall turn;
  return SlotRoute().card->PowerOff();
}

extern "C" MIREQ_API int MIREQ_CALL ICCardGetCardStatus(int* pCardStatus) {
  const mireq::ExportCall turn;
  if (pCardStatus == nullptr) return MIREQ_E_NULL_POINTER;
  std::int32_t status = 0;
  const Result r = SlotRoute().card->CardStatus(status);
  *pCardStatus = status;
  return r;
}

extern "C" MIREQ_API int MIREQ_CALL ICCardSendCommand(int /*CardType*/, const unsigned char* psApdu,
                                                      int iApduLen, unsigned char* psRpdu,
                                                      int* piRpduLen) {
  const mireq::ExportCall turn;
  if (psRpdu == nullptr || piRpduLen == nullptr) return MIREQ_E_NULL_POINTER;
  if (iApduLen < 0) return MIREQ_E_INVALID_INPUT;
  if (psApdu == nullptr && iApduLen > 0) return MIREQ_E_NULL_POINTER;
  std::size_t length = 0;
  const Result r =
      mireq::host::SendCommandInto(std::span(psApdu, static_cast<std::size_t>(iApduLen)),
                                   std::span(psRpdu, session::kResponseSize), length);
  if (r == MIREQ_OK) *piRpduLen = static_cast<int>(length);
  return r;
}
