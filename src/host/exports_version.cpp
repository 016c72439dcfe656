#include <cstring>

#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "core/result_codes.h"

extern "C" MIREQ_API int MIREQ_CALL GetDllVersion(char* version) {
  const mireq::ExportCall turn;
  if (version == nullptr) return MIREQ_E_NULL_POINTER;
  std::memcpy(version, MIREQ_DLL_VERSION_TEXT, sizeof MIREQ_DLL_VERSION_TEXT);
  return MIREQ_OK;
}
