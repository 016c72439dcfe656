// What the bridge program needs of the operating system around it: stop requests, the limit on
// open files, its own path, the terminal, and how a command is written for the user's shell.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace mireq::bridge {

class StopRequests {
 public:
  // Before any thread starts. POSIX: SIGINT, SIGTERM and SIGHUP are blocked in every thread, to
  // be taken by Wait, and SIGPIPE ignored. Windows: Ctrl+C, Ctrl+Break and the console closing.
  StopRequests();
  // Returns once the user or the system asked the bridge to stop.
  void Wait();
  // The bridge has cleaned up after a stop. Windows ends a program as soon as its handler of
  // the console closing (or of a logoff or shutdown) returns: that handler waits for this, a
  // few seconds at most. POSIX: nothing waits.
  void Done();
};

// Each connection takes an open file (POSIX): raises this process's limit as far as the system
// lets it, and returns how many connections fit within it beside the bridge's own files.
std::size_t FitConnectionsToFileLimit(std::size_t wanted);

// The full path of this program; empty when the system does not say.
std::filesystem::path OwnProgramPath();

bool StandardInputIsTerminal();

// text as one word of a command line the user can paste into their shell (POSIX sh, Windows
// cmd): as it is when it holds nothing the shell would act on, else quoted.
std::string CommandWord(const std::string& text);

}  // namespace mireq::bridge
