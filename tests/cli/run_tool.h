// Runs the built mireq program as a child with pipes for its output, the way a user's shell or
// script would (so standard error is never a terminal here).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace mireq::cli::testing {

struct ToolRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `mireq args...` in `folder` (the test's folder when empty) with `env` added.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, const std::string& folder = {});

std::string ToolPath();

// Runs any program the same way: `path args...`.
ToolRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& folder = {});

// Starts `argv` (the program first) with its standard output and error on /dev/null and this
// process's environment with `env` put in, for a test that stops it: posix_spawn's result, 0
// once pid is the child's.
int StartQuietly(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, pid_t& pid);

// Path of a program of this build, relative to its top folder ("sim/mireq-sim").
std::string BuiltProgram(const std::string& relative);

}  // namespace mireq::cli::testing
