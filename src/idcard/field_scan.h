// The field scan of ID card texts: fields follow each other in the converted GBK text, each
// ended by a space or by its byte limit.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mireq::idcard {

class FieldScanner {
 public:
  explicit FieldScanner(std::span<const char> text) : text_(text) {}

  // The run of bytes from the position up to the first space, at most limit bytes; the
  // position moves past them and, when fewer than limit were taken, past every space behind.
  // A zero byte taken into the run ends the returned text there.
  std::string_view Take(std::size_t limit) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < limit && text_[pos_] != ' ') ++pos_;
    const std::size_t taken = pos_ - start;
    if (taken < limit) SkipSpaces();
    std::string_view value(text_.data() + start, taken);
    return value.substr(0, value.find('\0'));
  }

  // As Take, for a text field of the card that lies at bytes [start, end) of the text and is
  // filled to its last character: when the scan is still aligned with the card's layout the
  // value ends with the field even if some of its characters took one byte, instead of running
  // into the next field. Once an inner space has shifted the scan, the plain limit applies.
  std::string_view TakeFullField(std::size_t limit, std::size_t start, std::size_t end) {
    if (pos_ == start && end > start && end - start < limit) limit = end - start;
    return Take(limit);
  }

  // The single byte at the position, whatever it is; zero past the end of the text.
  char TakeByte() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }

  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::size_t position() const { return pos_; }

 private:
  std::span<const char> text_;
  std::size_t pos_ = 0;
};

}  // namespace mireq::idcard
