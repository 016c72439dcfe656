#include <cstring>

#include "Mireq_GetCardInfo.h"
#include "link/result_codes.h"

extern "C" MIREQ_API int MIREQ_CALL GetDllVersion(char* version) {
  if (version == nullptr) return mireq::rc::kNullPointer;
  std::memcpy(version, MIREQ_DLL_VERSION_TEXT, sizeof MIREQ_DLL_VERSION_TEXT);
  return mireq::rc::kOk;
}
