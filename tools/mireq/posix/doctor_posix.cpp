// The doctor's questions to a POSIX system.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Mireq_GetCardInfo.h"
#include "doctor_probe.h"

namespace mireq::cli {
namespace {

// The bridge's default state folder, as the bridge makes it.
std::filesystem::path BridgeStateFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    return std::filesystem::path(runtime) / "mireq-bridge";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "mireq-bridge";
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// One command line to the approval channel; nullopt when it does not answer.
std::optional<std::string> AskChannel(const std::filesystem::path& path, const std::string& line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A bridge that hangs must not hang the doctor.
  const timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = line + "\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char chunk[512];
      for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0 && answer.size() < 65536;) {
        answer.append(chunk, static_cast<std::size_t>(got));
      }
    }
  }
  ::close(fd);
  if (answer.empty()) return std::nullopt;
  return answer;
}

}  // namespace

std::optional<std::vector<std::string>> InstalledUdevRules() {
  std::vector<std::string> found;
  for (const char* folder : {"/etc/udev/rules.d", "/lib/udev/rules.d", "/usr/lib/udev/rules.d"}) {
    const std::string path = std::string(folder) + "/70-mireq.rules";
    std::error_code error;
    // /lib is /usr/lib on merged systems: name the file once.
    bool same = false;
    for (const std::string& other : found)
      same = same || std::filesystem::equivalent(other, path, error);
    if (std::filesystem::exists(path, error) && !same) found.push_back(path);
  }
  return found;
}

void ProbeBridge(BridgeProbe& probe, const std::string& state_folder) {
  probe.running = Listening(probe.port);
  if (!probe.running) return;
  const std::filesystem::path folder =
      state_folder.empty() ? BridgeStateFolder() : std::filesystem::path(state_folder);
  const auto answer =
      AskChannel(folder / ("approve-" + std::to_string(probe.port) + ".sock"), "list");
  if (!answer) return;
  std::istringstream lines(*answer);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("paired ", 0) == 0) probe.paired.push_back(line.substr(7));
    if (line.rfind("waiting ", 0) == 0) probe.waiting.push_back(line.substr(8));
    if (line == "ok") probe.listed = true;
  }
}

std::optional<WindowsProbe> ProbeWindows() {
  return std::nullopt;
}

std::string ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetDllVersion), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::string WriteNewPrivateFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno == EEXIST ? path + " exists already (a bundle is never written over)"
                           : path + ": " + std::strerror(errno);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return path + ": " + why;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) return path + ": " + std::strerror(errno);
  return {};
}

std::string SystemDescription() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace mireq::cli
