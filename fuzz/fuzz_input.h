// The pieces every fuzz target shares: a reader over the fuzzer's bytes that never fails (it
// gives zeros once the input is used up) and a check that stops the run with a message, so a
// broken promise shows as a crash both under libFuzzer and in the corpus replay.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#define MIREQ_FUZZ_CHECK(condition)                                                      \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace mireq::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return pos_ >= bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint8_t Byte() { return empty() ? 0 : bytes_[pos_++]; }
  std::uint16_t U16() {
    const std::uint16_t hi = Byte();
    return static_cast<std::uint16_t>(hi << 8 | Byte());
  }
  bool Bool() { return (Byte() & 1) != 0; }
  // A value in 0..n-1 (n > 0).
  std::size_t Below(std::size_t n) { return U16() % n; }

  // Up to n bytes (fewer at the end of the input).
  std::span<const std::uint8_t> Take(std::size_t n) {
    n = std::min(n, remaining());
    const auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // A piece announced by its one-byte length.
  std::span<const std::uint8_t> Piece() { return Take(Byte()); }
  // A piece announced by a two-byte length.
  std::span<const std::uint8_t> LongPiece() { return Take(U16()); }
  std::span<const std::uint8_t> Rest() { return Take(remaining()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A copy of bytes that ends in a zero, for entries that take C texts.
inline std::vector<char> CText(std::span<const std::uint8_t> bytes) {
  std::vector<char> text(bytes.begin(), bytes.end());
  text.push_back('\0');
  return text;
}

}  // namespace mireq::fuzz
