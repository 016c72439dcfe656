/*
 * Starts programs with posix_spawn in two ways. RunProgram, which RunTool calls with the tool's
 * path, collects both output streams and waits for the end; StartQuietly discards them and returns
 * at once, leaving the caller to stop and reap the child. Both copy arguments and environment into
 * local strings first and then take pointers into them, so those strings must not change before
 * the spawn. RunProgram drops inherited MIREQ_ variables, while StartQuietly keeps them.
 */
#include "run_tool.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>

extern char** environ;

namespace mireq::cli::testing {
namespace {

// This process's environment with the variables of `set` put in; without_module_settings also
// leaves out its MIREQ_ variables.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set,
                                         bool without_module_settings) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    const std::string name = item.substr(0, item.find('='));
    // A name in set is skipped here and added below, so it appears once; with two entries, getenv
    // would normally find the inherited one first. MIREQ_ variables given by the test survive the
    // filter for the same reason.
    if (set.count(name) || (without_module_settings && name.rfind("MIREQ_", 0) == 0)) continue;
    env_text.push_back(item);
  }
  for (const auto& [name, value] : set) env_text.push_back(name + "=" + value);
  return env_text;
}

// The null-ended list of pointers posix_spawn takes; texts must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // A short string may keep its text inside the string object, so growing or moving the vector
  // afterwards would also leave these pointers dangling.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string ToolPath() {
  return std::string(MIREQ_BINARY_DIR) + "/tools/mireq";
}

std::string BuiltProgram(const std::string& relative) {
  return std::string(MIREQ_BINARY_DIR) + "/" + relative;
}

ToolRun RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& folder) {
  return RunProgram(ToolPath(), args, env, folder);
}

ToolRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& folder) {
  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_text);
  // The tool's own settings come only from the test.
  std::vector<std::string> env_text = EnvironmentWith(env, true);
  std::vector<char*> envp = Pointers(env_text);

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // A program that reads standard input gets end of file at once instead of waiting on the test's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Change folder through a shell-free route: run the tool via `env -C`.
  std::vector<char*> final_argv = argv;
  std::string env_program = "/usr/bin/env", dash_c = "-C", folder_text = folder;
  if (!folder.empty()) {
    // The list becomes /usr/bin/env, -C, folder, path, arguments, and keeps its null end. The path
    // is looked up after the folder change, so a relative one would be taken from the new folder.
    final_argv.insert(final_argv.begin(), {env_program.data(), dash_c.data(), folder_text.data()});
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, final_argv[0], &actions, nullptr, final_argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before reading: while one is open, its pipe never
  // reports end of file and the loop below would not finish.
  close(out[1]);
  close(err[1]);
  ToolRun run;
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return run;
  }
  // Both pipes are drained together, because a child that fills one while the parent waits on the
  // other would block forever.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the closed pipe is left out while the other is
        // still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // Reaping comes after the output ends; waiting first could hang on a child blocked by a full
  // pipe.
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int StartQuietly(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, pid_t& pid) {
  std::vector<std::string> argv_text = argv;
  std::vector<char*> argp = Pointers(argv_text);
  std::vector<std::string> env_text = EnvironmentWith(env, false);
  std::vector<char*> envp = Pointers(env_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // On a nonzero result pid names no child, so callers must check before using it: kill with -1
  // signals every process it may.
  return spawned;
}

}  // namespace mireq::cli::testing
