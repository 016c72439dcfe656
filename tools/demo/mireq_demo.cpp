// The demo: uses the module through its public C API, the way an integrator's program does.
#include <cstdio>

#include "Mireq_GetCardInfo.h"

int main() {
  char version[32];
  int result = GetDllVersion(version);
  std::printf("GetDllVersion -> %d, \"%s\"\n", result, result == 0 ? version : "");
  return result == 0 ? 0 : 1;
}
