// The one thread that owns the reader: it holds the control and runs one call at a time, in the
// order they came. Connections queue their calls; past the queue's limit a call is refused at
// once (the caller answers "busy") instead of waiting without bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/control/control.h"

namespace mireq::bridge {

class Worker {
 public:
  // Runs on the worker thread with the control; with nullptr when the worker stopped before
  // the job's turn came (the job must still answer its caller).
  using Job = std::function<void(control::CMireq_GetCardInfoCtrl* control)>;

  // queue_limit: calls that may wait behind the running one.
  Worker(std::unique_ptr<control::CMireq_GetCardInfoCtrl> control, std::size_t queue_limit);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues job; its place in the queue (1: next) or nullopt when the queue is full or the
  // worker has stopped.
  std::optional<std::size_t> Submit(Job job);

  // Lets the running job finish, hands every waiting job nullptr and joins the thread.
  void Stop();

  std::size_t queue_limit() const { return queue_limit_; }

 private:
  void Run();

  std::unique_ptr<control::CMireq_GetCardInfoCtrl> control_;
  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mireq::bridge
