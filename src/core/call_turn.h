// One call at a time per process: every export of the C ABI and every call of the control
// holds this turn while it runs, so calls from several threads queue behind each other and
// never put one call's frames between another's on the line. The module serves one reader from
// one Reader context; taking turns at the entry is what keeps that context whole.
//
// The turn is recursive: the control calls exports, and a few exports call others, all on the
// one thread that already holds it. Nothing inside a call starts a thread or waits for another
// thread, so a holder always comes back.
#pragma once

#include <mutex>

namespace mireq {

std::recursive_mutex& CallTurnMutex();

// Held by an export for its whole run; clears the calling thread's last error text on entry
// (the text stays per thread: a waiting thread's text is never touched by the running call).
class ExportCall {
 public:
  ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> turn_;
};

// Held by a call of the control (a method, or a property read or written).
class ControlCall {
 public:
  ControlCall() : turn_(CallTurnMutex()) {}
  ControlCall(const ControlCall&) = delete;
  ControlCall& operator=(const ControlCall&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> turn_;
};

}  // namespace mireq
