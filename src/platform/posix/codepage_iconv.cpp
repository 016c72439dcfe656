#include <errno.h>
#include <iconv.h>

#include "platform/codepage.h"

namespace mireq::platform {
namespace {

// One converter per thread, opened on first use: opening costs far more than a card's text.
class Cp936Converter {
 public:
  Cp936Converter() : cd_(iconv_open("CP936", "UCS-2LE")) {}
  ~Cp936Converter() {
    if (ok()) iconv_close(cd_);
  }
  Cp936Converter(const Cp936Converter&) = delete;
  Cp936Converter& operator=(const Cp936Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written) {
  thread_local Cp936Converter converter;
  written = 0;
  if (!converter.ok()) return false;
  iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);

  std::size_t units = 0;
  while (2 * units + 1 < source.size() && (source[2 * units] | source[2 * units + 1]) != 0) {
    ++units;
  }
  // iconv takes non-const input pointers but does not write through them.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(source.data()));
  std::size_t in_left = 2 * units;
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(converter.get(), &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno != EILSEQ) return false;  // E2BIG: out is full
    if (out_left == 0) return false;
    *dst++ = '?';
    --out_left;
    in += 2;
    in_left -= 2;
  }
  if (iconv(converter.get(), nullptr, nullptr, &dst, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  written = out.size() - out_left;
  return true;
}

}  // namespace mireq::platform
