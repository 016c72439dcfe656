// Serves a Simulator on a pseudo-terminal: the module opens the slave side like a COM port.
// The master reads the termios speed the module applied to the slave, so the reader answers
// only when the module talks at the reader's current rate.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/scanner.h"
#include "sim/simulator.h"

namespace mireq::sim {

class PtyServer {
 public:
  struct Options {
    std::string link_path;  // when set, a symlink to the slave is made here (and removed)
    // A frame that stays incomplete this long is given up as noise, as a reader's
    // inter-byte time-out would.
    std::chrono::milliseconds frame_gap{100};
  };

  // Opens the pty and starts serving on a thread of its own. Throws std::system_error.
  explicit PtyServer(Simulator& simulator) : PtyServer(simulator, Options{}) {}
  PtyServer(Simulator& simulator, Options options);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The slave's path, e.g. /dev/pts/7: what MIREQ_COM<n> names.
  const std::string& path() const { return path_; }
  const std::string& link_path() const { return options_.link_path; }

  // Returns once every byte written to the slave so far has been read and handled.
  void Settle();

  // Stops serving; the pty goes away. Also done by the destructor.
  void Stop();

  // The line rate the slave side is set to now (0 if unknown).
  int LineRate() const;

 private:
  struct Pending {
    Bytes bytes;
    std::chrono::milliseconds pause{0};  // counted from when the piece reaches the head
    bool held = false;
    unsigned releases_before = 0;  // a held piece goes at the next release after this count
    bool due_set = false;
    std::chrono::steady_clock::time_point due;
    Family family = Family::kNoise;
    int line_rate = 0;
    std::function<void(ReaderState&)> after_sent;  // last piece of a reply only
  };

  // The line thread blocks in read() on the master: a command costs the serving side no more
  // system calls than the plainest echo peer would spend. Everything that waits for time or
  // for a release runs on the timer thread.
  void LineLoop();
  void TimerLoop();
  // mutex_ held for all of these.
  void Handle(std::span<const std::uint8_t> bytes, int rate);
  void Dispatch(std::vector<ScannedFrame> frames, int rate);
  void SendDue();
  std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

  Simulator& simulator_;
  Options options_;
  int master_ = -1;
  int slave_ = -1;  // held open so the pty survives the module closing and reopening it
  std::string path_;
  // The link we made, to tell it from one put in its place (a freed inode number is soon
  // given again): only that one is removed.
  ino_t link_inode_ = 0;
  timespec link_changed_{};
  std::thread line_thread_;
  std::thread timer_thread_;
  std::atomic<bool> stop_{false};
  int waker_ = 0;

  std::mutex mutex_;
  std::condition_variable timer_wake_;
  FrameScanner scanner_;
  int scanner_rate_ = 0;
  std::chrono::steady_clock::time_point last_byte_;
  std::deque<Pending> out_;
  bool release_pending_ = false;
  std::atomic<unsigned> reads_{0};  // chunks read so far, for Settle
};

// Maps a termios speed value to bits per second (0 if unknown); exposed for tests.
int BitsPerSecond(unsigned speed);

}  // namespace mireq::sim
