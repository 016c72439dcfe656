// watch's stop: Ctrl-C (SIGINT, SIGTERM, a console close) ends the watch between two polls.
#pragma once

namespace mireq::cli {

// Takes the stop signals for the watch loop (replacing the tool's own handlers).
void CatchWatchStop();
bool WatchStopAsked();
// Waits ms milliseconds, less when a stop comes.
void WatchPause(int ms);

}  // namespace mireq::cli
