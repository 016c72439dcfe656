// Extension export: PC/SC readers for the IC card operations.
#include "Mireq_GetCardInfo.h"
#include "core/last_error.h"
#include "session/reader_context.h"

extern "C" MIREQ_API int MIREQ_CALL Mireq_UsePcscReader(const char* setting) {
  mireq::ClearLastErrorText();
  return mireq::session::UsePcscSetting(setting == nullptr ? "" : setting);
}
