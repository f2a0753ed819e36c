#include "shell/runtime.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace marqen::shell {

Runtime::Runtime(std::size_t max_idle) : max_idle_(max_idle) {}

Runtime::~Runtime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_cv_.notify_all();
  idle_cv_.wait(lock, [&] { return threads_ == 0; });
}

void Runtime::spawn(Task task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  // Every queued task needs a thread of its own: an idle worker per task, else a new one.
  if (queue_.size() <= idle_) {
    work_cv_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  std::thread([this] { worker(); }).detach();
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void Runtime::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        // Exceptions never cross a task: one that escapes is a broken invariant.
        std::fprintf(stderr, "task failed: %s\n", e.what());
        std::abort();
      }
      task = nullptr;
      lock.lock();
      --running_;
      if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
      continue;
    }
    if (stopping_ || idle_ >= max_idle_) break;
    ++idle_;
    const bool woke = work_cv_.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) break;
  }
  --threads_;
  idle_cv_.notify_all();
}

}  // namespace marqen::shell
