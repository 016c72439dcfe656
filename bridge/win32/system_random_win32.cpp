#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <system_error>

#include "system_random.h"

namespace mireq::bridge {

void FillFromSystemRandom(std::span<unsigned char> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
  }
}

}  // namespace mireq::bridge
