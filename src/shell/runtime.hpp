#pragma once
// The asynchronous runtime: tasks run on worker threads. The pool grows when every worker is
// busy (tasks such as a media-information run block for a long time) and idle workers leave
// after a while, so a blocking task never starves the others.
#include <cstddef>
#include <functional>
#include <memory>

namespace marqen::shell {

class Runtime {
 public:
  using Task = std::function<void()>;

  explicit Runtime(std::size_t max_idle = 4);
  // Waits for every task to end, unless it runs on one of the runtime's own workers (the last
  // handle dropped inside a task): then the workers finish on their own.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);
  // Waits until no task is queued or running (tests).
  void wait_idle();

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

}  // namespace marqen::shell
