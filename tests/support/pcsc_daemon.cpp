/*
 * Runs pcscd as a child in private namespaces and plugs simulated cards into it. Start forks,
 * waits for the daemon's socket to appear in a temporary folder and exports its path, which has to
 * happen before this process first uses PC/SC. Each card has a thread that enters the daemon's
 * network namespace through the child's pid, connects and serves until Remove. WaitForCard polls
 * through the PC/SC client side, so insertion and removal are confirmed by what clients see.
 */
#include "support/pcsc_daemon.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "platform/pcsc.h"

namespace mireq::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartWait = std::chrono::seconds(5);
// pcscd polls its readers every 400 ms.
constexpr auto kCardWait = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(20);

bool Executable(const char* path) {
  return ::access(path, X_OK) == 0;
}

}  // namespace

PcscDaemon::~PcscDaemon() {
  // The daemon must be gone before its folder is deleted, since its socket and log are in there.
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string PcscDaemon::Start() {
  if (::geteuid() != 0) return "pcscd in its own namespaces needs root";
  if (!Executable("/usr/sbin/pcscd")) return "pcscd is not installed";
  if (!Executable("/usr/lib/pcsc/drivers/serial/libifdvpcd.so") &&
      !std::filesystem::exists("/usr/lib/pcsc/drivers/serial/libifdvpcd.so")) {
    return "vsmartcard-vpcd is not installed";
  }
  if (folder_.empty()) {
    std::string pattern = std::filesystem::temp_directory_path() / "mireq-pcscd.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return "no temporary folder";
    folder_ = pattern;
  }
  // A new network namespace has its loopback down, so it is brought up for vpcd. The bind mount
  // makes the daemon's fixed socket folder appear in folder_, and exec keeps pid_ naming pcscd
  // itself.
  const std::string script = "ip link set lo up && mkdir -p /run/pcscd && mount --bind " + folder_ +
                             " /run/pcscd && exec pcscd -f";
  const std::string log = folder_ + "/pcscd.log";
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test program that is killed takes its daemon along (the signal survives the execs of
    // unshare, sh and pcscd, which keep this process).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Close-on-exec applies to this descriptor only; the copies on 1 and 2 stay open in the
    // daemon.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execlp("unshare", "unshare", "--mount", "--net", "--propagation", "private", "sh", "-c",
             script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return "fork failed";
  const std::string socket = folder_ + "/pcscd.comm";
  const auto deadline = Clock::now() + kStartWait;
  while (!std::filesystem::exists(socket)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so a later Stop must not signal this pid.
      pid_ = -1;
      return "pcscd did not start (see " + log + ")";
    }
    if (Clock::now() > deadline) {
      Stop();
      return "pcscd made no socket (see " + log + ")";
    }
    std::this_thread::sleep_for(kPollStep);
  }
  ::setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 1);
  return {};
}

void PcscDaemon::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

VpcdCardInReader::VpcdCardInReader(const PcscDaemon& daemon, std::unique_ptr<sim::VpcdCard> card,
                                   sim::VpcdOptions options)
    : card_(std::move(card)), reader_(options.port == kVpcdPort0 ? kVpcdReader0 : kVpcdReader1) {
  std::promise<std::string> connected;
  auto result = connected.get_future();
  const std::string netns = "/proc/" + std::to_string(daemon.pid()) + "/ns/net";
  thread_ = std::thread([this, netns, options, &connected] {
    // Only this thread joins the daemon's network, where vpcd listens.
    const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      if (ns >= 0) ::close(ns);
      connected.set_value("cannot join the daemon's network");
      return;
    }
    ::close(ns);
    const std::string error = link_.Connect(options);
    // Reported before serving starts, because the constructor waits for this value and then for
    // the card to show up.
    connected.set_value(error);
    if (error.empty()) link_.Serve(*card_);
  });
  ready_ = result.get().empty() && WaitForCard(reader_, true);
}

VpcdCardInReader::~VpcdCardInReader() {
  Remove();
}

void VpcdCardInReader::Remove() {
  if (!thread_.joinable()) return;
  // The link must end first, as the thread returns only when Serve does.
  link_.Remove();
  thread_.join();
  WaitForCard(reader_, false);
}

bool WaitForCard(const std::string& reader, bool present) {
  const auto deadline = Clock::now() + kCardWait;
  for (;;) {
    platform::CardPresence presence{};
    const bool ok = platform::SystemPcsc().Presence(reader, presence) == platform::kPcscOk;
    // A failed query matches neither state, so with the daemon gone even waiting for an empty
    // reader runs to the deadline.
    if (ok && (presence != platform::CardPresence::kEmpty) == present) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace mireq::testing
