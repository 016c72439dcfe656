#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) Fail("pipe2");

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
  }
  waker_ = simulator_.AddWaker([this] { Wake(); });
  thread_ = std::thread([this] { Run(); });
}

PtyServer::~PtyServer() {
  Stop();
}

void PtyServer::Stop() {
  if (thread_.joinable()) {
    simulator_.RemoveWaker(waker_);
    stop_ = true;
    Wake();
    thread_.join();
    settled_.notify_all();
  }
  if (!options_.link_path.empty()) {
    ::unlink(options_.link_path.c_str());
    options_.link_path.clear();
  }
  CloseFd(master_);
  CloseFd(slave_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

int PtyServer::LineRate() const {
  termios tio{};
  if (master_ < 0 || ::tcgetattr(master_, &tio) != 0) return 0;
  return BitsPerSecond(::cfgetospeed(&tio));
}

void PtyServer::Wake() {
  const char byte = 1;
  if (wake_[1] >= 0) [[maybe_unused]]
    auto n = ::write(wake_[1], &byte, 1);
}

void PtyServer::Settle() {
  std::unique_lock lock(settle_mutex_);
  const unsigned ticket = ++settle_requests_;
  lock.unlock();
  Wake();
  lock.lock();
  settled_.wait(lock, [&] { return settle_done_ >= ticket || stop_; });
}

void PtyServer::Run() {
  while (!stop_) {
    const unsigned releases = simulator_.Releases();
    for (Pending& p : out_) {
      if (p.held && releases > p.releases_before) p.held = false;
    }
    SendDue();

    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (!out_.empty() && !out_.front().held && out_.front().due_set &&
        out_.front().due <= Clock::now()) {
      fds[0].events |= POLLOUT;  // the head piece is due but the pty was full
    }
    const int ready = ::poll(fds, 2, PollTimeoutMs());
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    // One read per wake-up: more bytes wake the poll again at once, and the common case (one
    // command per wake-up) costs no extra read that only finds the pty empty.
    if (fds[0].revents & POLLIN) ReadOnce();

    if (scanner_.HasPending() && Clock::now() - last_byte_ >= options_.frame_gap) {
      Dispatch(scanner_.Flush(), scanner_rate_);
    }
    bool settle = false;
    {
      std::lock_guard lock(settle_mutex_);
      settle = settle_requests_ != settle_done_;
    }
    if (settle) SettleNow();
  }
}

void PtyServer::SettleNow() {
  unsigned requests;
  {
    std::lock_guard lock(settle_mutex_);
    requests = settle_requests_;
  }
  // Bytes a writer has handed to the slave may take a moment to reach the master: read until
  // the line has been quiet for a little while.
  for (;;) {
    if (ReadAvailable()) continue;
    pollfd fd = {master_, POLLIN, 0};
    if (::poll(&fd, 1, 5) <= 0 || !(fd.revents & POLLIN)) break;
  }
  {
    std::lock_guard lock(settle_mutex_);
    settle_done_ = requests;
  }
  settled_.notify_all();
}

bool PtyServer::ReadOnce() {
  std::uint8_t buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EAGAIN: nothing queued; EIO: no writer
  Handle(std::span(buffer, static_cast<std::size_t>(n)), LineRate());
  return true;
}

bool PtyServer::ReadAvailable() {
  bool any = false;
  while (ReadOnce()) any = true;
  return any;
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
  while (!out_.empty()) {
    Pending& head = out_.front();
    if (head.held) return;
    const auto now = Clock::now();
    if (!head.due_set) {
      head.due = now + head.pause;
      head.due_set = true;
    }
    if (now < head.due) return;
    std::size_t written = 0;
    while (written < head.bytes.size()) {
      const ssize_t n = ::write(master_, head.bytes.data() + written, head.bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    if (written < head.bytes.size()) {
      // The pty is full: keep the rest for when the module reads.
      Bytes sent(head.bytes.begin(), head.bytes.begin() + written);
      head.bytes.erase(head.bytes.begin(), head.bytes.begin() + written);
      if (!sent.empty()) simulator_.Sent(sent, head.family, head.line_rate, nullptr);
      return;
    }
    simulator_.Sent(std::move(head.bytes), head.family, head.line_rate, head.after_sent);
    out_.pop_front();
  }
}

int PtyServer::PollTimeoutMs() const {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  // A head piece already due waits for POLLOUT (the pty is full), not for time.
  if (!out_.empty() && !out_.front().held && out_.front().due_set && out_.front().due > now) {
    next = out_.front().due;
  }
  if (scanner_.HasPending()) {
    const auto gap_end = last_byte_ + options_.frame_gap;
    if (!next || gap_end < *next) next = gap_end;
  }
  if (!next) return -1;
  if (*next <= now) return 0;
  // Round up so the loop does not wake just before the deadline and spin.
  return static_cast<int>(duration_cast<milliseconds>(*next - now).count()) + 1;
}

}  // namespace mireq::sim
