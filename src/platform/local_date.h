// The local calendar date: the financial card application dates its transactions with it.
// Behind a seam so tests can fix the date.
#pragma once

namespace mireq::platform {

struct LocalDate {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
};

class Calendar {
 public:
  virtual ~Calendar() = default;
  virtual LocalDate Today() = 0;
};

// The date of the system's local time.
Calendar& SystemCalendar();

// Always the same date: for tests and the simulator.
class FixedCalendar final : public Calendar {
 public:
  explicit FixedCalendar(LocalDate date) : date_(date) {}
  LocalDate Today() override { return date_; }
  void Set(LocalDate date) { date_ = date; }

 private:
  LocalDate date_;
};

}  // namespace mireq::platform
