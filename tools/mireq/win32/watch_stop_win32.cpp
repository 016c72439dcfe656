#include <windows.h>

#include "watch_stop.h"

namespace mireq::cli {
namespace {

HANDLE stop_event = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

}  // namespace

void CatchWatchStop() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool WatchStopAsked() {
  return stop_event != nullptr && WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0;
}

void WatchPause(int ms) {
  if (stop_event == nullptr) {
    Sleep(static_cast<DWORD>(ms));
    return;
  }
  WaitForSingleObject(stop_event, static_cast<DWORD>(ms));
}

}  // namespace mireq::cli
