// No desktop to pop up a box on: the message goes to standard error as one line,
// "title: text", in UTF-8 when the GBK text converts.
#include <iconv.h>
#include <unistd.h>

#include <string>

#include "platform/message_box.h"

namespace mireq::platform {
namespace {

std::string GbkToUtf8(std::string_view gbk) {
  iconv_t cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(gbk);
  std::string out(gbk.size() * 3 / 2 + 4, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return std::string(gbk);
  out.resize(out.size() - out_left);
  return out;
}

class StderrMessageBox final : public MessageBox {
 public:
  void Show(std::string_view text, std::string_view title) override {
    const std::string line = GbkToUtf8(title) + ": " + GbkToUtf8(text) + "\n";
    // One write, so the line stays whole next to other output.
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
  }
};

}  // namespace

MessageBox& SystemMessageBox() {
  static StderrMessageBox box;
  return box;
}

}  // namespace mireq::platform
