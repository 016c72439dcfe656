// The one thread that owns the reader: it holds the control and runs one call at a time, in the
// order they came. Connections queue their calls; past the queue's limit a call is refused at
// once (the caller answers "busy") instead of waiting without bound. A call whose caller went
// away is cancelled: it leaves the queue, or, running, has its waits for the reader cut short.
// An idle job (the card watcher's poll) runs only while no call waits: a call runs between two
// of its runs, and a running call holds it back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/control/control.h"

namespace mireq::bridge {

class Worker {
 public:
  // Runs on the worker thread with the control; with nullptr when the worker stopped before
  // the job's turn came (the job must still answer its caller).
  using Job = std::function<void(control::CMireq_GetCardInfoCtrl* control)>;
  using Ticket = std::uint64_t;

  struct Queued {
    std::size_t position = 0;  // 1: next
    Ticket ticket = 0;         // for Cancel
  };

  // queue_limit: calls that may wait behind the running one.
  Worker(std::unique_ptr<control::CMireq_GetCardInfoCtrl> control, std::size_t queue_limit);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues job; nullopt when the queue is full or the worker has stopped.
  std::optional<Queued> Submit(Job job);

  // The caller of ticket went away: a waiting job is dropped unrun (destroyed on this thread),
  // the running one has its waits for the reader end within a slice (link/call_cancel.h).
  // False when the job has ended already.
  bool Cancel(Ticket ticket);

  // Runs job every period while the queue is empty; an empty job ends that, and the job that
  // ends is run once more with nullptr on the worker thread (to leave the reader as it found
  // it), unless the worker stops first. A call queued meanwhile goes first.
  void SetIdleJob(Job job, std::chrono::milliseconds period);

  // Cuts the running job's waits short, hands every waiting job nullptr and joins the thread.
  void Stop();

  std::size_t queue_limit() const { return queue_limit_; }

 private:
  struct Entry {
    Ticket ticket;
    Job job;
  };
  void Run();

  std::unique_ptr<control::CMireq_GetCardInfoCtrl> control_;
  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  Ticket next_ticket_ = 1;
  Ticket running_ = 0;
  bool stopping_ = false;
  std::shared_ptr<Job> idle_;
  std::vector<std::shared_ptr<Job>> idle_ended_;  // to run once with nullptr
  std::chrono::milliseconds idle_period_{0};
  std::thread thread_;
};

}  // namespace mireq::bridge
