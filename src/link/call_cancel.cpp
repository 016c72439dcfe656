#include "link/call_cancel.h"

#include <algorithm>
#include <atomic>

namespace mireq::link {
namespace {

thread_local bool armed = false;
std::atomic<bool> requested{false};

}  // namespace

void ArmCallCancel() {
  requested.store(false);
  armed = true;
}

void DisarmCallCancel() {
  armed = false;
  requested.store(false);
}

void RequestCallCancel() {
  requested.store(true);
}

bool CallCancelled() {
  return armed && requested.load();
}

std::int64_t CancelSlice(std::int64_t ms) {
  return armed ? std::min(ms, kCancelSliceMs) : ms;
}

}  // namespace mireq::link
