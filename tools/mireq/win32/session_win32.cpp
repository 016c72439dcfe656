// The simulator is a Linux program (it serves a pseudo-terminal): on Windows the tool talks to a
// reader, or to a simulator behind a COM port, given with --port.
#include <windows.h>

#include <cstdlib>

#include "session.h"
#include "work_folder.h"

namespace mireq::cli {

std::string SimulatorChild::Program() {
  return "";
}

std::optional<std::string> SimulatorChild::Start(int, bool, const std::string&,
                                                 const std::vector<std::string>&) {
  return "the reader simulator runs on Linux only: give the reader's port with --port";
}

void SimulatorChild::Stop() {}

void SetEnvironment(const std::string& name, const std::string& value, bool replace) {
  if (!replace && std::getenv(name.c_str()) != nullptr) return;
  _putenv_s(name.c_str(), value.c_str());
}

namespace {

// No children to end: Ctrl-C ends the tool the console's way, once the card's photo in the
// work folder is gone.
BOOL WINAPI OnConsoleStop(DWORD) {
  RemoveWorkFolderFromSignal();
  return FALSE;
}

}  // namespace

void CatchStopSignals() {
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

}  // namespace mireq::cli
