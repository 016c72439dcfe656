// The card watcher: the worker's idle job while any page subscribes to card events over its
// WebSocket (Shared::subscribers). Its first poll after a start only learns what is there;
// events are changes after it.
#pragma once

#include <chrono>

#include "server_state.h"

namespace mireq::bridge::network {

constexpr std::chrono::milliseconds kWatchPeriod{100};

Worker::Job WatchJob(Shared& shared);

}  // namespace mireq::bridge::network
