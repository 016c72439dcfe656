// IC card slot exports: thin entries over the slot operations on the context's link.
#include <span>

#include "Mireq_GetCardInfo.h"
#include "pboc/application.h"
#include "pboc/ic_slot.h"
#include "session/context_port.h"
#include "session/reader_context.h"

namespace {

using mireq::Result;

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL ICCardPowerOn(int CardType, int timeout,
                                                  unsigned char* pPowerOnData, int* pDataLen) {
  if (pPowerOnData == nullptr || pDataLen == nullptr) return MIREQ_E_NULL_POINTER;
  std::size_t length = 0;
  const Result r =
      mireq::pboc::PowerOn(mireq::session::ContextPort(), mireq::session::CommandSet(), CardType,
                           timeout, std::span(pPowerOnData, mireq::pboc::kPowerOnDataSize), length);
  if (r == MIREQ_OK) *pDataLen = static_cast<int>(length);
  // A card powered over HID starts without the card-risk lists of an earlier card.
  if (r == MIREQ_OK && mireq::session::OnHid()) {
    mireq::pboc::ProcessPbocState().ForgetCardRiskData();
  }
  return r;
}

extern "C" MIREQ_API int MIREQ_CALL ICCardPowerOff(void) {
  return mireq::pboc::PowerOff(mireq::session::ContextPort(), mireq::session::CommandSet());
}

extern "C" MIREQ_API int MIREQ_CALL ICCardGetCardStatus(int* pCardStatus) {
  if (pCardStatus == nullptr) return MIREQ_E_NULL_POINTER;
  std::int32_t status = 0;
  const Result r =
      mireq::pboc::CardStatus(mireq::session::ContextPort(), mireq::session::CommandSet(), status);
  *pCardStatus = status;
  return r;
}

extern "C" MIREQ_API int MIREQ_CALL ICCardSendCommand(int /*CardType*/, const unsigned char* psApdu,
                                                      int iApduLen, unsigned char* psRpdu,
                                                      int* piRpduLen) {
  if (psRpdu == nullptr || piRpduLen == nullptr) return MIREQ_E_NULL_POINTER;
  if (iApduLen < 0) return MIREQ_E_INVALID_INPUT;
  if (psApdu == nullptr && iApduLen > 0) return MIREQ_E_NULL_POINTER;
  std::size_t length = 0;
  const Result r =
      mireq::pboc::SendCommand(mireq::session::ContextPort(), mireq::session::CommandSet(),
                               std::span(psApdu, static_cast<std::size_t>(iApduLen)),
                               std::span(psRpdu, mireq::pboc::kResponseSize), length);
  if (r == MIREQ_OK) *piRpduLen = static_cast<int>(length);
  return r;
}
