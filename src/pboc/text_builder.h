// Appends text into a fixed buffer and remembers when something did not fit, so output
// builders can check once at the end instead of after every piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/hex.h"

namespace mireq::pboc {

class TextBuilder {
 public:
  // One byte of out is kept for the terminating zero.
  explicit TextBuilder(std::span<char> out) : out_(out) {}

  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Upper-case Hex text, two characters per byte.
  void AppendHex(std::span<const std::uint8_t> bytes);
  // value in exactly width decimal digits (leading zeros), as "%0<width>u" would.
  void AppendDecimal(unsigned value, int width);
  // A letter and a three-digit count: "%c%03d".
  void AppendHeader(char letter, std::size_t count) {
    Append(letter);
    AppendDecimal(static_cast<unsigned>(count), 3);
  }
  // Replaces the first `what` at or after offset from by `with`.
  void ReplaceFirst(std::size_t from, char what, char with) {
    for (std::size_t i = from; i < size_; ++i) {
      if (out_[i] == what) {
        out_[i] = with;
        return;
      }
    }
  }
  // Drops the last character (nothing when empty).
  void DropLast() {
    if (size_ > 0) --size_;
  }

  // False once a piece did not fit; what did not fit was not written.
  bool ok() const { return ok_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {out_.data(), size_}; }
  // Writes the terminating zero (out must not be empty).
  void Terminate() { out_[size_] = '\0'; }

 private:
  std::span<char> out_;
  std::size_t size_ = 0;
  bool ok_ = true;
};

inline void TextBuilder::Append(std::string_view text) {
  if (!ok_) return;
  if (out_.empty() || text.size() > out_.size() - 1 - size_) {
    ok_ = false;
    return;
  }
  for (char c : text) out_[size_++] = c;
}

inline void TextBuilder::AppendHex(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    const char pair[2] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
    Append(std::string_view(pair, 2));
  }
}

inline void TextBuilder::AppendDecimal(unsigned value, int width) {
  char digits[10];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  Append(std::string_view(digits, static_cast<std::size_t>(width)));
}

}  // namespace mireq::pboc
