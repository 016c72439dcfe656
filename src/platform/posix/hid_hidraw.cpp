// The HID seam on Linux: hidraw nodes found through sysfs.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hid_device.h"
#include "platform/hid_report_descriptor.h"
#include "platform/posix/hid_hosts.h"

namespace mireq::platform {
namespace {

constexpr const char* kClassDir = "/sys/class/hidraw";
constexpr std::chrono::milliseconds kWriteLimit{5000};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool ReadLengths(int fd, HidReportLengths& lengths) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0) return false;
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<__u32>(std::min<int>(size, HID_MAX_DESCRIPTOR_SIZE));
  if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return false;
  return ParseReportLengths(std::span(descriptor.value, descriptor.size), lengths);
}

// hidrawN nodes in the order of N, so that "first match" means the same on every call.
std::vector<std::string> HidrawNodes() {
  std::vector<std::pair<unsigned, std::string>> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kClassDir, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "hidraw";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    unsigned index = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, index);
    if (ec != std::errc() || end != last) continue;
    nodes.emplace_back(index, "/dev/" + name);
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& node : nodes) paths.push_back(std::move(node.second));
  return paths;
}

// What sysfs says of hidrawN: whether it is the device with these identifiers, from the
// HID_ID=bus:vendor:product line of its uevent; nullopt when sysfs does not tell. Readable
// by anyone, so a node the user may not open can still be recognised as the reader's.
std::optional<bool> SysfsSaysDevice(const std::string& node, std::uint16_t vendor,
                                    std::uint16_t product) {
  const std::string name = std::filesystem::path(node).filename().string();
  std::FILE* file =
      std::fopen((std::string(kClassDir) + "/" + name + "/device/uevent").c_str(), "r");
  if (file == nullptr) return std::nullopt;
  char line[256];
  std::optional<bool> matches;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned bus = 0;
    unsigned v = 0;
    unsigned p = 0;
    if (std::sscanf(line, "HID_ID=%x:%x:%x", &bus, &v, &p) == 3) {
      matches = v == vendor && p == product;
      break;
    }
  }
  std::fclose(file);
  return matches;
}

HidIo ErrnoToIo(int error) {
  switch (error) {
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
    case EIO:  // what reads of a hidraw node whose device has gone give
      return HidIo::kNotConnected;
    case EFAULT:
      return HidIo::kNoAccess;
    default:
      return HidIo::kFailed;
  }
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(Fd fd, bool numbered, std::string path)
      : fd_(std::move(fd)), numbered_(numbered), path_(std::move(path)) {}

  OsError last_error() const override { return error_; }

  HidIo WriteReport(std::span<const std::uint8_t> report) override {
    // hidraw takes the report ID first and drops it itself for unnumbered reports.
    std::size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = ::write(fd_.get(), report.data() + done, report.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        // A report goes out whole or not at all.
        if (done != report.size()) return HidIo::kFailed;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kWriteLimit.count()));
        if (ready <= 0) {
          error_ = ready < 0 ? LastOsError("write", path_)
                             : DeviceError(OsCause::kOther, "write", path_,
                                           "the device took no report within 5 s");
          return HidIo::kFailed;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Gone("write");
        continue;
      }
      if (n < 0) return Failed(errno, "write");
      return HidIo::kFailed;
    }
    return HidIo::kOk;
  }

  HidRead ReadReport(std::span<std::uint8_t> report, std::chrono::milliseconds limit) override {
    if (report.size() < 2) return {HidIo::kFailed, 0};
    pollfd p{fd_.get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, limit.count())));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return {Failed(errno, "read"), 0};
    if (ready == 0) return {HidIo::kTimedOut, 0};
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return {Gone("read"), 0};
    // Unnumbered reports come without their ID: put the 0x00 in front as Windows does.
    std::span<std::uint8_t> into = numbered_ ? report : report.subspan(1);
    ssize_t n;
    do {
      n = ::read(fd_.get(), into.data(), into.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return {HidIo::kTimedOut, 0};
    if (n < 0) return {Failed(errno, "read"), 0};
    if (n == 0) return {Gone("read"), 0};
    if (numbered_) return {HidIo::kOk, static_cast<std::size_t>(n)};
    report[0] = 0x00;
    return {HidIo::kOk, static_cast<std::size_t>(n) + 1};
  }

  // poll() consumes nothing, so a read that timed out leaves nothing in flight.
  void CancelRead() override {}

 private:
  HidIo Failed(int code, std::string_view action) {
    error_ = OsErrorOf(code, action, path_);
    return ErrnoToIo(code);
  }
  HidIo Gone(std::string_view action) {
    error_ = DeviceError(OsCause::kHangUp, action, path_, "the device went away");
    return HidIo::kNotConnected;
  }

  Fd fd_;
  bool numbered_;
  std::string path_;
  OsError error_;
};

class Hidraw final : public HidHost {
 public:
  std::optional<HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) override {
    error_ = {};
    OsError refused;
    for (const std::string& path : HidrawNodes()) {
      Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      if (!fd) {
        // Other HID devices (keyboards) may well be closed to the user; the reader's own node
        // must not be, and is what a missing udev rule looks like.
        const OsError failed = LastOsError("open", path, true);
        if (!refused && SysfsSaysDevice(path, vendor, product).value_or(true)) refused = failed;
        continue;
      }
      hidraw_devinfo info{};
      if (::ioctl(fd.get(), HIDIOCGRAWINFO, &info) < 0) continue;
      if (static_cast<std::uint16_t>(info.vendor) != vendor ||
          static_cast<std::uint16_t>(info.product) != product) {
        continue;
      }
      HidReportLengths lengths;
      if (!ReadLengths(fd.get(), lengths)) lengths = {};
      return HidDeviceInfo{path, lengths.input, lengths.output};
    }
    error_ = refused ? refused
                     : DeviceError(OsCause::kAbsent, "find", "/dev/hidraw*",
                                   "no HID reader (vendor 0483, product 5750) is connected");
    return std::nullopt;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    error_ = {};
    Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      error_ = LastOsError("open", path, true);
      return nullptr;
    }
    HidReportLengths lengths;
    if (!ReadLengths(fd.get(), lengths)) {
      error_ = LastOsError("read the report descriptor of", path);
      return nullptr;
    }
    return std::make_unique<HidrawDevice>(std::move(fd), lengths.numbered, path);
  }

  OsError last_error() const override { return error_; }

 private:
  OsError error_;
};

}  // namespace

HidHost& HidrawHost() {
  static Hidraw host;
  return host;
}

}  // namespace mireq::platform
