/*
 * Reads the system clock and breaks it down in the local time zone to give today's date.
 */
#include <ctime>

#include "platform/local_date.h"

namespace mireq::platform {

namespace {

class PosixCalendar final : public Calendar {
 public:
  LocalDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    // A tm_year of 125 and a tm_mon of 0 give 2025 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

}  // namespace

Calendar& SystemCalendar() {
  static PosixCalendar calendar;
  return calendar;
}

}  // namespace mireq::platform
