// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include "bridge/program_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "bridge/bridge_fixture.h"

extern char** environ;

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;
using boost::beast::http::verb;

constexpr auto kPatience = std::chrono::seconds(60);

std::string Env(const char* name, const std::string& otherwise = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : otherwise;
}

std::uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  if (posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  error_fd_ = pipe_fds[0];
  reader_ = std::thread([this] {
    char bytes[4096];
    for (;;) {
      const ssize_t n = ::read(error_fd_, bytes, sizeof bytes);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      error_.append(bytes, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
    std::lock_guard lock(mutex_);
    error_ += '\0';  // the end: nothing more will come
    arrived_.notify_all();
  });
}

Child::~Child() {
  Stop();
  if (reader_.joinable()) reader_.join();
  if (error_fd_ >= 0) ::close(error_fd_);
}

std::string Child::AwaitError(const std::regex& pattern, std::size_t from) {
  std::unique_lock lock(mutex_);
  std::smatch match;
  std::string seen;
  const bool found = arrived_.wait_for(lock, kPatience, [&] {
    seen = error_.size() > from ? error_.substr(from) : std::string();
    return std::regex_search(seen, match, pattern) || seen.find('\0') != std::string::npos;
  });
  if (!found || match.empty()) return {};
  return match.size() > 1 ? match[1].str() : match[0].str();
}

std::string Child::Error() {
  std::lock_guard lock(mutex_);
  std::string text = error_;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

int Child::Wait() {
  if (pid_ < 0) return -1;
  if (status_ != -2) return status_;
  // The program ends on its own: its output ends first.
  AwaitError(std::regex("\\x00"));
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) != pid_) return -1;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

void Child::Stop() {
  if (pid_ < 0 || status_ != -2) return;
  ::kill(pid_, SIGTERM);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void BridgeProgramTest::SetUp() {
  wine_ = !Env("MIREQ_BRIDGE_LOADER").empty();
  // Short: the approval socket inside must fit a Unix socket path (about a hundred characters).
  std::string pattern = (fs::path(::testing::TempDir()) / "bp-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
  folder_ = pattern;
  port_ = FreePort();
  link_ = Env("MIREQ_BRIDGE_COM_LINK", (folder_ / "com7").string());
  // comN: the number the bridge's callers connect to.
  const std::string link_name = link_.filename().string();
  com_ = std::atoi(link_name.substr(link_name.find_first_of("0123456789")).c_str());
  StartSimulator();
}

void BridgeProgramTest::StartSimulator(const std::vector<std::string>& extra) {
  sim_.reset();
  fs::remove(link_);
  std::vector<std::string> argv{std::string(MIREQ_BINARY_DIR) + "/sim/mireq-sim",
                                "-q",
                                "--link",
                                link_.string(),
                                "--id-card",
                                std::string(MIREQ_SOURCE_DIR) + "/sim/cards/resident_id.card"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  sim_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{});
  ASSERT_FALSE(sim_->AwaitError(std::regex("/dev/pts/[0-9]+")).empty()) << sim_->Error();
}

void BridgeProgramTest::TearDown() {
  sim_.reset();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string BridgeProgramTest::ProgramPath(const fs::path& path) const {
  if (!wine_) return path.string();
  std::string windows = "Z:" + path.string();
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

std::unique_ptr<Child> BridgeProgramTest::StartBridge(const std::vector<std::string>& extra) {
  std::vector<std::string> argv;
  if (wine_) argv.push_back(Env("MIREQ_BRIDGE_LOADER"));
  argv.push_back(
      Env("MIREQ_BRIDGE_PROGRAM", std::string(MIREQ_BINARY_DIR) + "/bridge/mireq-bridge"));
  for (const std::string& arg :
       {std::string("--port"), std::to_string(port_), std::string("--allow-origin"),
        std::string(kAppOrigin), std::string("--no-prompt")}) {
    argv.push_back(arg);
  }
  // Under Wine the default, %LOCALAPPDATA%\mireq-bridge in the test's own prefix.
  if (!wine_) {
    argv.push_back("--state-folder");
    argv.push_back((folder_ / "state").string());
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The stand-in's card loader finds the card's photo beside it only with "/" separators.
  const fs::path card = fs::path(MIREQ_SOURCE_DIR) / "sim" / "cards" / "resident_id.card";
  std::map<std::string, std::string> env = {
      {"MIREQ_SDTAPI_CARD", wine_ ? "Z:" + card.string() : card.string()}};
  if (!wine_) env["MIREQ_COM" + std::to_string(com_)] = (folder_ / "com7").string();
  auto bridge = std::make_unique<Child>(argv, env);
  bridge->AwaitError(std::regex("listening on [^\r\n]*\r?\n"));
  return bridge;
}

std::pair<int, std::string> BridgeProgramTest::RunBridge(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (wine_) argv.push_back(Env("MIREQ_BRIDGE_LOADER"));
  argv.push_back(
      Env("MIREQ_BRIDGE_PROGRAM", std::string(MIREQ_BINARY_DIR) + "/bridge/mireq-bridge"));
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--port");
  argv.push_back(std::to_string(port_));
  if (!wine_) {
    argv.push_back("--state-folder");
    argv.push_back((folder_ / "state").string());
  }
  Child run(argv, {});
  const int status = run.Wait();
  return {status, run.Error()};
}

std::string BridgeProgramTest::Pair(Child& bridge) {
  const std::size_t from = bridge.Error().size();
  auto answer = std::async(std::launch::async, [this] {
    return RequestAt(port_, verb::post, "/pair", "{}", kAppOrigin,
                     "127.0.0.1:" + std::to_string(port_));
  });
  const std::string command = bridge.AwaitError(std::regex("approve: ([^\r\n]+)\r?\n"), from);
  EXPECT_FALSE(command.empty()) << bridge.Error();
  if (wine_) {
    // As the user would paste it into cmd.
    const fs::path script = folder_ / "approve.bat";
    std::ofstream(script) << "@" << command << "\r\n";
    Child run({Env("MIREQ_BRIDGE_LOADER"), "cmd", "/c", ProgramPath(script)}, {});
    EXPECT_EQ(run.Wait(), 0) << command << "\n" << run.Error();
  } else {
    Child run({"/bin/sh", "-c", command}, {});
    EXPECT_EQ(run.Wait(), 0) << command << "\n" << run.Error();
  }
  const HttpAnswer paired = answer.get();
  EXPECT_EQ(paired.status, 200) << paired.body;
  return paired.json.is_object() ? paired.json.value("token", std::string()) : std::string();
}

}  // namespace mireq::bridge
