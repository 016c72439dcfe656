// A call's waits for the reader cut short from another thread: the web bridge's worker arms
// this around each call it runs for a page, and requests the cancel when that page goes away
// or the bridge stops. While armed, the receivers and the HID exchange wait in slices of at
// most kCancelSliceMs and look at the request between them; a cancelled wait ends as if its
// time had run out. Unarmed (every other caller), waits are exactly as before.
#pragma once

#include <cstdint>

namespace mireq::link {

inline constexpr std::int64_t kCancelSliceMs = 50;

// On the thread that runs the call; a new arming clears an earlier request.
void ArmCallCancel();
void DisarmCallCancel();
// From any thread: the armed call's waits end.
void RequestCallCancel();
// True on the armed thread once the cancel was requested.
bool CallCancelled();
// ms, or at most kCancelSliceMs on the armed thread.
std::int64_t CancelSlice(std::int64_t ms);

}  // namespace mireq::link
