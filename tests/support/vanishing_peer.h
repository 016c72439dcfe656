// The reader's end of a real transport that goes away in the middle of a reply, as a reader
// pulled out or a simulator killed does: a pty whose master is closed after part of a reply,
// and a HID socket server that closes after part of a reply. For tests and benchmarks of how
// fast a link notices.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mireq::testing {

// The master side of a pty; the link opens path().
class VanishingPty {
 public:
  VanishingPty();
  ~VanishingPty();
  VanishingPty(const VanishingPty&) = delete;
  VanishingPty& operator=(const VanishingPty&) = delete;

  const std::string& path() const { return path_; }
  // Waits (a few seconds at most) until the link has written count bytes, sends part of a
  // reply and closes the master: the link's side hangs up.
  void AnswerInPartAndClose(std::size_t count, const std::vector<std::uint8_t>& part);
  // When the master was closed (taken just before the close).
  std::chrono::steady_clock::time_point closed_at() const { return closed_at_; }

 private:
  int master_ = -1;
  std::string path_;
  std::chrono::steady_clock::time_point closed_at_{};
};

// A SOCK_SEQPACKET server at path speaking the simulator's HID socket protocol (a hello with
// the report lengths, then whole reports). It accepts connections until it is told to vanish:
// on the first output report after that, it sends part as one input report and closes.
class VanishingHidSocket {
 public:
  explicit VanishingHidSocket(std::string path, std::vector<std::uint8_t> part,
                              std::size_t report_length = 65);
  ~VanishingHidSocket();
  VanishingHidSocket(const VanishingHidSocket&) = delete;
  VanishingHidSocket& operator=(const VanishingHidSocket&) = delete;

  const std::string& path() const { return path_; }
  // When the server last closed a connection after answering in part (just before the close).
  std::chrono::steady_clock::time_point closed_at() const { return closed_at_.load(); }

 private:
  void Serve();

  std::string path_;
  std::vector<std::uint8_t> part_;
  std::size_t report_length_;
  int listener_ = -1;
  std::atomic<std::chrono::steady_clock::time_point> closed_at_{};
  std::thread thread_;
};

}  // namespace mireq::testing
