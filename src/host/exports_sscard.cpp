// Social-security and resident health card exports: each read opens the link of the Reader
// context's route itself and closes it again, whatever happens after the open.
#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "session/card_route.h"
#include "sscard/card_files.h"

namespace {

namespace session = mireq::session;
namespace sscard = mireq::sscard;

// The card port of the context's route, as the record reads use it.
session::CardPort& RecordPort() {
  return *session::ChooseCardRoute(session::Operation::kIcCard, sscard::kRecordReadPolicy).card;
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL GetEF05data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return sscard::ReadSocialSecurityEf05(RecordPort(), pData, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL GetEF06data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return sscard::ReadSocialSecurityEf06(RecordPort(), pData, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL Get_Ht_EF05data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return sscard::ReadHealthEf05(RecordPort(), pData, timeout);
}
