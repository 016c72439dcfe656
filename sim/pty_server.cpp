#include "sim/pty_server.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace mireq::sim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

int BitsPerSecond(unsigned speed) {
  switch (static_cast<speed_t>(speed)) {
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    case B460800:
      return 460800;
    case B921600:
      return 921600;
    default:
      return 0;
  }
}

PtyServer::PtyServer(Simulator& simulator, Options options)
    : simulator_(simulator), options_(std::move(options)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) Fail("posix_openpt");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) Fail("unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) Fail("open pty slave");
  // A quiet raw line until the module applies its own settings.
  termios tio{};
  if (::tcgetattr(slave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }

  if (!options_.link_path.empty()) {
    struct stat st {};
    if (::lstat(options_.link_path.c_str(), &st) == 0) {
      // Replace a stale link from an earlier run, never a file someone else owns.
      if (!S_ISLNK(st.st_mode)) {
        errno = EEXIST;
        Fail("link path exists and is not a symlink");
      }
      ::unlink(options_.link_path.c_str());
    }
    if (::symlink(path_.c_str(), options_.link_path.c_str()) != 0) Fail("symlink");
    struct stat made {};
    if (::lstat(options_.link_path.c_str(), &made) == 0) {
      link_inode_ = made.st_ino;
      link_changed_ = made.st_ctim;
    }
  }
  waker_ = simulator_.AddWaker([this] {
    {
      std::lock_guard lock(mutex_);
      release_pending_ = true;
    }
    timer_wake_.notify_one();
  });
  line_thread_ = std::thread([this] { LineLoop(); });
  timer_thread_ = std::thread([this] { TimerLoop(); });
}

PtyServer::~PtyServer() {
  Stop();
}

void PtyServer::Stop() {
  if (line_thread_.joinable()) {
    simulator_.RemoveWaker(waker_);
    stop_ = true;
    // Unblock the line thread: free room for a write stuck on a full pty, then give its read
    // a byte (what the slave side writes, the master reads).
    ::tcflush(slave_, TCIFLUSH);
    const std::uint8_t byte = 0;
    [[maybe_unused]] auto n = ::write(slave_, &byte, 1);
    {
      std::lock_guard lock(mutex_);  // the timer thread is waiting, not between check and wait
    }
    timer_wake_.notify_all();
    line_thread_.join();
    timer_thread_.join();
  }
  if (!options_.link_path.empty()) {
    // Only our own link: whatever replaced it meanwhile is someone else's.
    struct stat st {};
    char target[256] = {};
    const ssize_t length = ::readlink(options_.link_path.c_str(), target, sizeof target);
    if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == path_ &&
        ::lstat(options_.link_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        st.st_ino == link_inode_ && st.st_ctim.tv_sec == link_changed_.tv_sec &&
        st.st_ctim.tv_nsec == link_changed_.tv_nsec) {
      ::unlink(options_.link_path.c_str());
    }
    options_.link_path.clear();
  }
  CloseFd(master_);
  CloseFd(slave_);
}

int PtyServer::LineRate() const {
  termios tio{};
  if (master_ < 0 || ::tcgetattr(master_, &tio) != 0) return 0;
  return BitsPerSecond(::cfgetospeed(&tio));
}

void PtyServer::Settle() {
  // Bytes a writer has handed to the slave may take a moment to reach the master: wait until
  // nothing is queued and no chunk has come in for a little while, then until the line thread
  // has handled what it read and no frame waits for its gap.
  for (;;) {
    int queued = 0;
    if (::ioctl(master_, FIONREAD, &queued) != 0) queued = 0;
    const unsigned before = reads_;
    std::this_thread::sleep_for(std::chrono::milliseconds(queued > 0 ? 1 : 5));
    if (queued > 0 || reads_ != before) continue;
    if (::ioctl(master_, FIONREAD, &queued) == 0 && queued > 0) continue;
    std::lock_guard lock(mutex_);
    // Bytes without an end mark (escape commands) become a frame only when the gap after them
    // has passed: wait for the timer to hand them on too.
    if (reads_ == before && !scanner_.HasPending()) return;
  }
}

void PtyServer::LineLoop() {
  std::uint8_t buffer[4096];
  while (!stop_) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (stop_) break;
    if (n <= 0) {
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        // EIO: no slave open at all (cannot happen while slave_ is held); do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      continue;
    }
    const int rate = LineRate();
    bool timer_needed = false;
    {
      std::lock_guard lock(mutex_);
      Handle(std::span(buffer, static_cast<std::size_t>(n)), rate);
      ++reads_;
      timer_needed = !out_.empty() || scanner_.HasPending();
    }
    if (timer_needed) timer_wake_.notify_one();
  }
}

void PtyServer::TimerLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (release_pending_) {
      release_pending_ = false;
      const unsigned releases = simulator_.Releases();
      for (Pending& p : out_) {
        if (p.held && releases > p.releases_before) p.held = false;
      }
    }
    SendDue();
    if (scanner_.HasPending() && Clock::now() - last_byte_ >= options_.frame_gap) {
      Dispatch(scanner_.Flush(), scanner_rate_);
    }
    const auto deadline = NextDeadline();
    if (deadline) {
      timer_wake_.wait_until(lock, *deadline);
    } else {
      timer_wake_.wait(lock);
    }
  }
}

void PtyServer::Handle(std::span<const std::uint8_t> bytes, int rate) {
  if (rate != scanner_rate_ && scanner_.HasPending()) {
    Dispatch(scanner_.Flush(), scanner_rate_);
  }
  scanner_rate_ = rate;
  last_byte_ = Clock::now();
  Dispatch(simulator_.Scan(scanner_, bytes), rate);
}

void PtyServer::Dispatch(std::vector<ScannedFrame> frames, int rate) {
  for (ScannedFrame& frame : frames) {
    const Family family = frame.family;
    Outcome outcome = simulator_.Take(std::move(frame), rate);
    for (std::size_t i = 0; i < outcome.pieces.size(); ++i) {
      OutPiece& piece = outcome.pieces[i];
      Pending pending;
      pending.bytes = std::move(piece.bytes);
      pending.pause = piece.pause;
      pending.held = piece.held;
      pending.releases_before = outcome.releases_before;
      pending.family = family;
      pending.line_rate = rate;
      if (i + 1 == outcome.pieces.size()) pending.after_sent = std::move(outcome.after_sent);
      out_.push_back(std::move(pending));
    }
  }
  SendDue();
}

void PtyServer::SendDue() {
  while (!out_.empty() && !stop_) {
    Pending& head = out_.front();
    if (head.held) return;
    const auto now = Clock::now();
    if (!head.due_set) {
      head.due = now + head.pause;
      head.due_set = true;
    }
    if (now < head.due) return;
    std::size_t written = 0;
    while (written < head.bytes.size() && !stop_) {
      const ssize_t n = ::write(master_, head.bytes.data() + written, head.bytes.size() - written);
      if (n < 0 && errno != EINTR) break;
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    simulator_.Sent(std::move(head.bytes), head.family, head.line_rate, head.after_sent);
    out_.pop_front();
  }
}

std::optional<Clock::time_point> PtyServer::NextDeadline() const {
  std::optional<Clock::time_point> next;
  if (!out_.empty() && !out_.front().held && out_.front().due_set) next = out_.front().due;
  if (scanner_.HasPending()) {
    const auto gap_end = last_byte_ + options_.frame_gap;
    if (!next || gap_end < *next) next = gap_end;
  }
  return next;
}

}  // namespace mireq::sim
