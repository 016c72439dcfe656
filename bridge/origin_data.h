// What the bridge keeps of each origin's calls. The control is one, shared by every paired
// origin; its properties are not. Before a call of an origin the control takes that origin's
// own version texts (psVer, Dll_Version) and nothing else; after it, what the call produced goes
// to that origin only and the control is cleared again. Card data (every other property: ID
// card, bank card, stripe, social-security and health card values, UIDs, card answers) goes
// back with the call that produced it and stays for a `get` of the same origin for a short
// window, then it is dropped. The module's last error text (the device and the system's reason
// of a failure, c_Mireq_GetLastErrorText and a reply's "detail") is kept per origin too: a page
// sees its own last call's, never another origin's device paths. Thread-safe: calls run on the
// worker, Purge on the network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "calls.h"
#include "host/control/control.h"
#include "platform/clock.h"

namespace mireq::bridge {

class OriginData {
 public:
  // window: how long a call's card data stays for a `get` of its origin (0: not at all).
  OriginData(platform::Clock& clock, std::chrono::milliseconds window)
      : clock_(clock), window_ms_(window.count()) {}

  // Runs request (see RunRequest) for origin on control with that origin's own properties.
  Json Run(control::CMireq_GetCardInfoCtrl& control, const std::string& origin,
           const Request& request, const std::filesystem::path& image_folder);

  // Drops card data whose window has passed.
  void Purge();
  // Drops everything kept for origin.
  void Forget(std::string_view origin);

 private:
  struct Kept {
    control::ControlProperties settings;             // the version texts; card data always empty
    std::optional<control::ControlProperties> card;  // the last call that produced card data
    std::int64_t card_until = 0;
    std::string last_error;  // the module's last error text after this origin's last call
  };

  platform::Clock& clock_;
  const std::int64_t window_ms_;
  std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> origins_;
};

}  // namespace mireq::bridge
