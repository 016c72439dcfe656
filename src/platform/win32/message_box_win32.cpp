#include <windows.h>
// The seam is named MessageBox; the call below names the ANSI function itself.
#undef MessageBox

#include <string>

#include "platform/message_box.h"

namespace mireq::platform {
namespace {

class WindowsMessageBox final : public MessageBox {
 public:
  void Show(std::string_view text, std::string_view title) override {
    // The texts are GBK; the ANSI call takes them in the system code page.
    const std::string body(text);
    const std::string caption(title);
    ::MessageBoxA(nullptr, body.c_str(), caption.c_str(), MB_OK);
  }
};

}  // namespace

MessageBox& SystemMessageBox() {
  static WindowsMessageBox box;
  return box;
}

}  // namespace mireq::platform
