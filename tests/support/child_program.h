// A program started as a user starts it, for tests and benchmarks that drive the built
// programs (the tool, the simulator, the bridge). Its output is read on a thread as it comes,
// so a test waits for text, never for a fixed time, and a chatty program never blocks on a
// full pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mireq::testing {

// How a child program is started and ended.
struct ChildOptions {
  // Added to (or replacing in) this process's environment.
  std::map<std::string, std::string> env;
  // Standard error goes with standard output; otherwise to /dev/null.
  bool error_too = false;
  // What ends the program when its object goes while it still runs.
  int end_signal = SIGTERM;

  ChildOptions& Env(const std::string& name, const std::string& value) {
    env[name] = value;
    return *this;
  }
  ChildOptions& ErrorToo() {
    error_too = true;
    return *this;
  }
  ChildOptions& EndSignal(int signal) {
    end_signal = signal;
    return *this;
  }
};

class ChildProgram {
 public:
  // argv[0] is looked up on PATH when it has no slash. Standard input is /dev/null.
  explicit ChildProgram(const std::vector<std::string>& argv,
                        const ChildOptions& options = ChildOptions());
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next whole line after the last one returned, without its newline; empty when none
  // comes within patience or the output ended first.
  std::string Line(std::chrono::milliseconds patience = std::chrono::seconds(20));
  // Waits until the output from byte `from` on matches pattern; the match's first group (the
  // whole match when it has none), or empty when the output ended or patience ran out first.
  std::string Await(const std::regex& pattern, std::size_t from = 0,
                    std::chrono::milliseconds patience = std::chrono::minutes(1));
  // Everything the program wrote so far.
  std::string Output();

  // Waits (a minute at most) for the program to end on its own: its exit status, or -1 when
  // it did not exit normally or is still running.
  int Wait();
  // Sends signal and reaps the program: its exit status, -1 when it did not exit normally.
  int Stop(int signal = SIGTERM);

 private:
  int Reap();

  pid_t pid_ = -1;
  int status_ = -2;  // -2: not reaped yet
  int end_signal_ = SIGTERM;
  int out_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
  bool ended_ = false;    // the output's end was read
  std::size_t line_ = 0;  // where the next Line starts
  std::thread reader_;
};

}  // namespace mireq::testing
