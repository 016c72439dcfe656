#include "support/child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mireq::testing {

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const ChildOptions& options)
    : end_signal_(options.end_signal) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : options.env) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  if (args.empty()) return;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (options.error_too) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
  reader_ = std::thread([this] {
    char bytes[4096];
    for (;;) {
      const ssize_t n = ::read(out_fd_, bytes, sizeof bytes);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(bytes, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  });
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && status_ == -2) Stop(end_signal_);
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string ChildProgram::Line(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::size_t end = std::string::npos;
  arrived_.wait_for(lock, patience, [&] {
    end = output_.find('\n', line_);
    return end != std::string::npos || ended_;
  });
  if (end == std::string::npos) return {};
  std::string line = output_.substr(line_, end - line_);
  line_ = end + 1;
  return line;
}

std::string ChildProgram::Await(const std::regex& pattern, std::size_t from,
                                std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::smatch match;
  std::string seen;
  const bool found = arrived_.wait_for(lock, patience, [&] {
    seen = output_.size() > from ? output_.substr(from) : std::string();
    return std::regex_search(seen, match, pattern) || ended_;
  });
  if (!found || match.empty()) return {};
  return match.size() > 1 ? match[1].str() : match[0].str();
}

std::string ChildProgram::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

int ChildProgram::Reap() {
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) != pid_) return -1;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

int ChildProgram::Wait() {
  if (pid_ < 0) return -1;
  if (status_ != -2) return status_;
  // A program that ends on its own closes its output first.
  {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return ended_; })) return -1;
  }
  return Reap();
}

int ChildProgram::Stop(int signal) {
  if (pid_ < 0) return -1;
  if (status_ != -2) return status_;
  ::kill(pid_, signal);
  return Reap();
}

}  // namespace mireq::testing
