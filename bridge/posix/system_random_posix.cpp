#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "system_random.h"

namespace mireq::bridge {

void FillFromSystemRandom(std::span<unsigned char> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace mireq::bridge
