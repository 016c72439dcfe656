#include "core/call_turn.h"

#include "core/last_error.h"

namespace mireq {

std::recursive_mutex& CallTurnMutex() {
  // Never destroyed: a thread still calling while the process exits must not meet a dead lock.
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

ExportCall::ExportCall() : turn_(CallTurnMutex()) {
  ClearLastErrorText();
}

}  // namespace mireq
