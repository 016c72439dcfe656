#include <windows.h>

#include "platform/local_date.h"

namespace mireq::platform {
namespace {

class WindowsCalendar final : public Calendar {
 public:
  LocalDate Today() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
  }
};

}  // namespace

Calendar& SystemCalendar() {
  static WindowsCalendar calendar;
  return calendar;
}

}  // namespace mireq::platform
