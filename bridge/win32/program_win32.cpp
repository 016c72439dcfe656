#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "program_os.h"

namespace mireq::bridge {
namespace {

HANDLE stop_event = nullptr;
HANDLE done_event = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  SetEvent(stop_event);
  // The system ends the program when this returns: let the bridge end its call and remove the
  // card's files first (the system waits about five seconds before it ends it anyway).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(done_event, 4000);
  }
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void StopRequests::Wait() {
  WaitForSingleObject(stop_event, INFINITE);
}

void StopRequests::Done() {
  SetEvent(done_event);
}

std::size_t FitConnectionsToFileLimit(std::size_t wanted) {
  // Sockets are not counted against a file limit on Windows.
  return wanted;
}

std::filesystem::path OwnProgramPath() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  if (length == 0 || length == MAX_PATH * 4) return {};
  return std::filesystem::path(std::wstring(path, length));
}

bool StandardInputIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

std::string CommandWord(const std::string& text) {
  // cmd acts on these outside double quotes; a path or an origin never holds a double quote.
  const bool plain = !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return std::strchr(" \t&|<>^()%!\"';,=", c) != nullptr;
  });
  return plain ? text : "\"" + text + "\"";
}

}  // namespace mireq::bridge
