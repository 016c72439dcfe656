// Output in the locale's code set through iconv.
#include "locale_output.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace mireq::cli {

// Gathers UTF-8 text and passes it on converted at a newline, a flush or destruction. It uses
// target_ without owning it, so the target must outlive this buffer.
class CodesetBuffer : public std::streambuf {
 public:
  CodesetBuffer(std::streambuf* target, const std::string& codeset);
  ~CodesetBuffer() override;
  CodesetBuffer(const CodesetBuffer&) = delete;
  CodesetBuffer& operator=(const CodesetBuffer&) = delete;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  void Convert(bool flush);

  std::streambuf* target_;
  iconv_t cd_;
  // Bytes not yet converted, which may end in the middle of a character.
  std::string pending_;
};

CodesetBuffer::CodesetBuffer(std::streambuf* target, const std::string& codeset)
    : target_(target), cd_(iconv_open(codeset.c_str(), "UTF-8")) {}

CodesetBuffer::~CodesetBuffer() {
  // Nothing more can arrive, so a character still cut short is written as '?'.
  Convert(true);
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

int CodesetBuffer::overflow(int c) {
  // An end-of-file argument carries no character; not_eof reports success.
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  pending_ += static_cast<char>(c);
  if (c == '\n') Convert(false);
  return c;
}

std::streamsize CodesetBuffer::xsputn(const char* text, std::streamsize n) {
  pending_.append(text, static_cast<std::size_t>(n));
  if (pending_.find('\n') != std::string::npos) Convert(false);
  return n;
}

int CodesetBuffer::sync() {
  Convert(true);
  return target_->pubsync();
}

// Converts what is pending and keeps the unread tail. flush says that no more bytes are awaited,
// so an incomplete character is replaced rather than kept.
void CodesetBuffer::Convert(bool flush) {
  if (pending_.empty()) return;
  // iconv does not know the code set: the text goes out unchanged.
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    target_->sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    return;
  }
  char* in = pending_.data();
  std::size_t in_left = pending_.size();
  std::string out(pending_.size() * 4 + 16, '\0');
  char* to = out.data();
  std::size_t to_left = out.size();
  while (in_left > 0) {
    if (iconv(cd_, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno == EINVAL && !flush) break;  // a character cut at the end: wait for the rest
    if (errno == E2BIG) break;
    // A character the code set lacks, or a broken sequence: one '?' for the whole character.
    std::size_t skip = 1;
    while (skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    in += skip;
    in_left -= skip;
    if (to_left > 0) {
      *to++ = '?';
      --to_left;
    }
  }
  target_->sputn(out.data(), static_cast<std::streamsize>(out.size() - to_left));
  // Drops only what was consumed: with 10 bytes pending and 1 left, the first 9 go.
  pending_.erase(0, pending_.size() - in_left);
}

LocaleOutput::LocaleOutput(std::ostream& out, bool json) : out_(out) {
  // Without this call nl_langinfo would describe the "C" locale, not the user's.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  // JSON stays UTF-8 in any locale. Here buffer_ stays null and the stream is untouched.
  if (json || codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return;
  buffer_ = std::make_unique<CodesetBuffer>(out.rdbuf(), codeset);
  original_ = out.rdbuf(buffer_.get());
}

LocaleOutput::~LocaleOutput() {
  if (buffer_ == nullptr) return;
  // Flushes while the converting buffer is still installed, then puts the old one back before
  // buffer_ is destroyed.
  out_.flush();
  out_.rdbuf(original_);
}

}  // namespace mireq::cli
