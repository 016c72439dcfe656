// The other end of a pty line as a plain program sees it: raw 8N1 at a chosen speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mireq::testing {

using Bytes = std::vector<std::uint8_t>;

class LineClient {
 public:
  LineClient(const std::string& path, int rate);  // throws std::system_error
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void SetRate(int rate);
  void Write(std::span<const std::uint8_t> bytes);
  void Write(const std::string& bytes) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Reads until count bytes came; gives up after limit (a guard against hanging, not a time
  // being tested) and returns what came.
  Bytes Read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whatever is queued now, without waiting.
  Bytes ReadQueued();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace mireq::testing
