#pragma once
// The asynchronous runtime: tasks run on worker threads. The pool grows when every worker is
// busy (tasks such as a media-information run block for a long time) and idle workers leave
// after a while, so a blocking task never starves the others.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace marqen::shell {

class Runtime {
 public:
  using Task = std::function<void()>;

  explicit Runtime(std::size_t max_idle = 4);
  ~Runtime();  // waits for every task to end
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);
  // Waits until no task is queued or running (tests).
  void wait_idle();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  std::size_t max_idle_;
  bool stopping_ = false;
};

}  // namespace marqen::shell
