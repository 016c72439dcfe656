#include "worker.h"

#include <utility>

namespace mireq::bridge {

Worker::Worker(std::unique_ptr<control::CMireq_GetCardInfoCtrl> control, std::size_t queue_limit)
    : control_(std::move(control)), queue_limit_(queue_limit), thread_([this] { Run(); }) {}

Worker::~Worker() {
  Stop();
}

std::optional<std::size_t> Worker::Submit(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_ || queue_.size() >= queue_limit_) return std::nullopt;
  queue_.push_back(std::move(job));
  wake_.notify_one();
  return queue_.size();
}

void Worker::Stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    wake_.notify_one();
  }
  for (Job& job : dropped) job(nullptr);
  if (thread_.joinable()) thread_.join();
}

void Worker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job(control_.get());
  }
}

}  // namespace mireq::bridge
