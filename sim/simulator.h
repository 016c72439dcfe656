// The simulated reader shared by its transports: one Reader behind a lock, the recording of
// everything heard and sent, and the controls tests use (rate, faults, held replies).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/reader.h"

namespace mireq::sim {

struct Event {
  enum class Direction : std::uint8_t { kHeard, kSent, kChange };  // kChange: reader state
  Direction direction = Direction::kHeard;
  Family family = Family::kNoise;
  Bytes bytes;
  int line_rate = 0;                              // 0 where the transport has no rate (HID)
  Disposition disposition = Disposition::kNoise;  // heard events only
  std::string handler;  // heard events that reached a handler; kChange: what changed
};

// One line for logs: "<- 9600 nibble  STX 0004300100 00 31 ETX  answered (set-rate)".
std::string DescribeEvent(const Event& event);

class Simulator {
 public:
  explicit Simulator(int rate = kRate9600);

  // Runs fn on the reader under the lock: command sets register handlers, tests set up cards.
  template <typename Fn>
  auto WithReader(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(reader_);
  }

  int Rate();
  // The rate once it is `rate`, or the rate when limit has passed first: the reader moves its
  // rate after its reply's last byte went out, which the host may have read already.
  int RateOnceAt(int rate, std::chrono::milliseconds limit);
  void SetRate(int rate);
  void SetFaults(const Faults& faults);
  void ClearFaults() { SetFaults(Faults{}); }

  // Lets replies held by the hold fault go out.
  void ReleaseHeld();
  // Transports call this to learn about releases; returns the release count so far.
  unsigned Releases();

  // Transport side: cuts bytes into frames with the recognizers the reader knows.
  std::vector<ScannedFrame> Scan(FrameScanner& scanner, std::span<const std::uint8_t> bytes);
  // Transport side: takes one frame, records it, returns the plan.
  Outcome Take(ScannedFrame frame, std::optional<int> line_rate);
  // Transport side: a reply's bytes went out (records them); runs after_sent when last is set.
  void Sent(Bytes bytes, Family family, int line_rate,
            const std::function<void(ReaderState&)>& after_sent);

  // Transports register to be woken when something changes that they wait for (ReleaseHeld).
  int AddWaker(std::function<void()> wake);
  void RemoveWaker(int id);

  // The recording.
  std::vector<Event> Events();
  std::vector<Event> Heard();  // heard events only, noise included
  // Heard() once at least count frames have been heard, or when limit has passed first (a
  // peer that never sends them must not hang its caller): for bytes still on their way.
  std::vector<Event> HeardAtLeast(std::size_t count, std::chrono::milliseconds limit);
  Bytes ReceivedBytes();  // every byte heard, in order
  void ClearRecording();
  // Calls listener for every event as it is recorded (the program's log).
  void OnEvent(std::function<void(const Event&)> listener);

 private:
  void Record(Event event);                // mutex_ held
  std::vector<Event> HeardLocked() const;  // mutex_ held

  std::mutex mutex_;
  Reader reader_;
  std::vector<Event> events_;
  std::size_t heard_count_ = 0;
  std::condition_variable heard_changed_;  // also told when the reader's state changes
  unsigned releases_ = 0;
  std::mutex wakers_mutex_;  // taken after a transport's lock, never together with mutex_
  std::vector<std::pair<int, std::function<void()>>> wakers_;
  int next_waker_ = 1;
  std::function<void(const Event&)> listener_;
};

}  // namespace mireq::sim
