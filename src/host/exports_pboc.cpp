// PBOC financial card exports: thin entries over the application operations on the card port
// of the context's route.
#include <cstring>
#include <span>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "pboc/operations.h"
#include "session/card_route.h"

namespace {

using mireq::Result;
namespace pboc = mireq::pboc;
namespace session = mireq::session;

// The text output of an operation goes out with its length only when it was written.
struct TextOut {
  char* text;
  int* length;
  std::int32_t written = -1;

  Result Finish(Result result) const {
    if (written >= 0) *length = written;
    return result;
  }
};

// The card port of the context's route, as the application uses it.
session::CardPort& ApplicationPort() {
  return *session::ChooseCardRoute(session::Operation::kIcCard).card;
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL ICCardReadInfo(int /*CardType*/, int timeout,
                                                   const char* pTagList, char* pInfo,
                                                   int* pInfoLen) {
  const mireq::ExportCall turn;
  if (pTagList == nullptr || pInfo == nullptr || pInfoLen == nullptr) return MIREQ_E_NULL_POINTER;
  TextOut out{pInfo, pInfoLen};
  // One character past the longest list is enough to refuse a longer one.
  const std::string_view tags(pTagList, strnlen(pTagList, pboc::kMaxTagList + 1));
  return out.Finish(pboc::ReadCardInfo(ApplicationPort(), pboc::ProcessPbocState(), timeout, tags,
                                       std::span(pInfo, pboc::kCardInfoSize), out.written));
}

extern "C" MIREQ_API int MIREQ_CALL ICCardGenARQC(int /*CardType*/, int timeout,
                                                  const char* pTransData, char* pARQC,
                                                  int* pARQCLen) {
  const mireq::ExportCall turn;
  if (pARQC == nullptr || pARQCLen == nullptr) return MIREQ_E_NULL_POINTER;
  TextOut out{pARQC, pARQCLen};
  return out.Finish(pboc::GenerateArqc(ApplicationPort(), pboc::ProcessPbocState(), timeout,
                                       pTransData, std::span(pARQC, pboc::kArqcSize), out.written));
}

extern "C" MIREQ_API int MIREQ_CALL ICCardExecScript(int /*CardType*/, int timeout,
                                                     const char* pTransData, const char* pARPC,
                                                     const char* pTC, int* pTCLen,
                                                     char* pScriptResult) {
  const mireq::ExportCall turn;
  if (pScriptResult == nullptr) return MIREQ_E_NULL_POINTER;
  std::int32_t tc_length = -1;
  const Result r = pboc::ExecuteIssuerScript(ApplicationPort(), pboc::ProcessPbocState(), timeout,
                                             pTransData, pARPC, pTC, &tc_length,
                                             std::span(pScriptResult, pboc::kScriptResultSize));
  if (tc_length >= 0 && pTCLen != nullptr) *pTCLen = tc_length;
  return r;
}

extern "C" MIREQ_API int MIREQ_CALL ICCardGetTransDetail(int /*CardType*/, int timeout,
                                                         int logCount, char* pDetailInfo,
                                                         int* pDetailLen) {
  const mireq::ExportCall turn;
  if (pDetailInfo == nullptr || pDetailLen == nullptr) return MIREQ_E_NULL_POINTER;
  TextOut out{pDetailInfo, pDetailLen};
  return out.Finish(pboc::ReadLog(ApplicationPort(), pboc::ProcessPbocState(),
                                  pboc::LogKind::kTransaction, timeout, logCount,
                                  std::span(pDetailInfo, pboc::kLogInfoSize), out.written));
}

extern "C" MIREQ_API int MIREQ_CALL ICCardGetLoadLog(int /*CardType*/, int timeout, int logCount,
                                                     char* pLogInfo, int* pLogLen) {
  const mireq::ExportCall turn;
  if (pLogInfo == nullptr || pLogLen == nullptr) return MIREQ_E_NULL_POINTER;
  TextOut out{pLogInfo, pLogLen};
  return out.Finish(pboc::ReadLog(ApplicationPort(), pboc::ProcessPbocState(), pboc::LogKind::kLoad,
                                  timeout, logCount, std::span(pLogInfo, pboc::kLogInfoSize),
                                  out.written));
}
