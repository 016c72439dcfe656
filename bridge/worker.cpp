#include "worker.h"

#include <algorithm>
#include <utility>

#include "link/call_cancel.h"

namespace mireq::bridge {

Worker::Worker(std::unique_ptr<control::CMireq_GetCardInfoCtrl> control, std::size_t queue_limit)
    : control_(std::move(control)), queue_limit_(queue_limit), thread_([this] { Run(); }) {}

Worker::~Worker() {
  Stop();
}

std::optional<Worker::Queued> Worker::Submit(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_ || queue_.size() >= queue_limit_) return std::nullopt;
  const Ticket ticket = next_ticket_++;
  queue_.push_back(Entry{ticket, std::move(job)});
  wake_.notify_one();
  return Queued{queue_.size(), ticket};
}

bool Worker::Cancel(Ticket ticket) {
  Job dropped;
  {
    std::lock_guard lock(mutex_);
    if (ticket != 0 && ticket == running_) {
      link::RequestCallCancel();
      return true;
    }
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [ticket](const Entry& entry) { return entry.ticket == ticket; });
    if (it == queue_.end()) return false;
    dropped = std::move(it->job);
    queue_.erase(it);
  }
  // Outside the lock: the job's callbacks may hold what its caller held.
  dropped = nullptr;
  return true;
}

void Worker::SetIdleJob(Job job, std::chrono::milliseconds period) {
  {
    std::lock_guard lock(mutex_);
    if (idle_) idle_ended_.push_back(std::move(idle_));
    if (job) idle_ = std::make_shared<Job>(std::move(job));
    idle_period_ = period;
    wake_.notify_one();
  }
}

void Worker::Stop() {
  std::deque<Entry> dropped;
  std::shared_ptr<Job> idle;
  std::vector<std::shared_ptr<Job>> ended;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    idle = std::move(idle_);
    ended.swap(idle_ended_);
    if (running_ != 0) link::RequestCallCancel();
    wake_.notify_one();
  }
  for (Entry& entry : dropped) entry.job(nullptr);
  if (thread_.joinable()) thread_.join();
}

void Worker::Run() {
  auto next_idle = std::chrono::steady_clock::now();
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(mutex_);
      std::shared_ptr<Job> idle;
      if (!stopping_ && !idle_ended_.empty()) {
        std::vector<std::shared_ptr<Job>> ended;
        ended.swap(idle_ended_);
        lock.unlock();
        for (const auto& job : ended) (*job)(nullptr);
        continue;
      }
      while (!stopping_ && queue_.empty() && idle_ended_.empty()) {
        if (!idle_) {
          wake_.wait(lock);
          next_idle = std::chrono::steady_clock::now();
          continue;
        }
        if (std::chrono::steady_clock::now() >= next_idle) {
          idle = idle_;
          break;
        }
        wake_.wait_until(lock, next_idle);
      }
      if (idle) {
        // The worker's own job: not a caller's ticket, so nothing cancels it (it is short).
        lock.unlock();
        (*idle)(control_.get());
        next_idle = std::chrono::steady_clock::now() + idle_period_;
        continue;
      }
      if (queue_.empty() && !stopping_) continue;  // an ended idle job's last run is due
      if (queue_.empty()) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
      // Under the lock: a cancel meant for the job before never reaches this one.
      running_ = entry.ticket;
      link::ArmCallCancel();
    }
    entry.job(control_.get());
    std::lock_guard lock(mutex_);
    running_ = 0;
    link::DisarmCallCancel();
  }
}

}  // namespace mireq::bridge
