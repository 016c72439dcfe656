// Message box seam: the few messages the module shows to a person (GBK texts).
// Windows: MessageBoxA with an OK button. Linux: one line on standard error.
#pragma once

#include <string_view>

namespace mireq::platform {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Shows text under title and returns once it has been acknowledged (OK only).
  virtual void Show(std::string_view text, std::string_view title) = 0;
};

MessageBox& SystemMessageBox();

}  // namespace mireq::platform
