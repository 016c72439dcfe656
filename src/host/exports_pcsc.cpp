// Extension export: PC/SC readers for the IC card operations.
#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "session/reader_context.h"

extern "C" MIREQ_API int MIREQ_CALL Mireq_UsePcscReader(const char* setting) {
  const mireq::ExportCall turn;
  return mireq::session::UsePcscSetting(setting == nullptr ? "" : setting);
}
