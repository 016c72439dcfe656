// A small check harness for the Windows test programs (no test framework is cross-built):
// named cases, checks that report file and line and go on, one summary line, exit status 1
// when anything failed.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wine_check {

struct Case {
  const char* name;
  void (*run)();
};

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline bool Report(bool ok, const char* file, int line, const std::string& what) {
  if (!ok) {
    ++Failures();
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
  }
  return ok;
}

inline std::string Show(long long v) {
  return std::to_string(v);
}
inline std::string Show(const std::string& v) {
  return "\"" + v + "\"";
}
inline std::string Show(const char* v) {
  return v == nullptr ? "null" : Show(std::string(v));
}

// Runs the cases whose name contains filter (all when it is empty); returns the exit status.
inline int RunAll(const std::vector<Case>& cases, const char* filter) {
  int failed_cases = 0;
  for (const Case& c : cases) {
    if (filter != nullptr && *filter != '\0' && std::strstr(c.name, filter) == nullptr) continue;
    const int before = Failures();
    std::printf("[ RUN  ] %s\n", c.name);
    std::fflush(stdout);
    c.run();
    const bool ok = Failures() == before;
    if (!ok) ++failed_cases;
    std::printf("[ %s ] %s\n", ok ? " OK " : "FAIL", c.name);
    std::fflush(stdout);
  }
  std::printf("%s: %d case(s) failed\n", failed_cases == 0 ? "PASSED" : "FAILED", failed_cases);
  return failed_cases == 0 ? 0 : 1;
}

}  // namespace wine_check

#define CHECK(cond) ::wine_check::Report((cond), __FILE__, __LINE__, "CHECK(" #cond ") failed")
#define CHECK_EQ(actual, expected)                                                         \
  [&] {                                                                                    \
    const auto a_ = (actual);                                                              \
    const auto e_ = (expected);                                                            \
    return ::wine_check::Report(                                                           \
        a_ == e_, __FILE__, __LINE__,                                                      \
        #actual " is " + ::wine_check::Show(a_) + ", expected " + ::wine_check::Show(e_)); \
  }()
