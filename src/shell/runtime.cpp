/*
 * Runs tasks on detached worker threads that share one Pool through a shared_ptr, so the pool
 * outlives the Runtime while any worker still runs. spawn queues a task and then either wakes an
 * idle worker or starts a new thread. Each worker drains the queue, then waits up to ten seconds
 * for more. It exits on a timeout, on stop, or when max_idle workers are already waiting.
 * wait_idle and the destructor block on idle_cv, which workers signal when the queue empties or a
 * thread leaves.
 */
#include "shell/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace marqen::shell {

struct Runtime::Pool {
  std::mutex mutex;
  std::condition_variable work_cv;
  std::condition_variable idle_cv;
  std::deque<Task> queue;
  // Live workers; raised under the lock before the thread exists, so the destructor's wait for
  // zero already counts it.
  std::size_t threads = 0;
  // Workers blocked in wait_for; spawn compares the queue length with it to decide whether a new
  // thread is needed.
  std::size_t idle = 0;
  // Tasks currently executing outside the lock; wait_idle needs it to be zero as well as an empty
  // queue.
  std::size_t running = 0;
  std::size_t max_idle = 4;
  bool stopping = false;
};

namespace {

// The pool the current thread works for, so the destructor can tell that it runs inside one of its
// own tasks.
thread_local const void* current_pool = nullptr;

}  // namespace

Runtime::Runtime(std::size_t max_idle) : pool_(std::make_shared<Pool>()) { pool_->max_idle = max_idle; }

Runtime::~Runtime() {
  std::unique_lock lock(pool_->mutex);
  pool_->stopping = true;
  pool_->work_cv.notify_all();
  if (current_pool == pool_.get()) return;  // the workers keep the pool alive themselves
  // Workers run every queued task before they look at stopping, so this returns only after the
  // queue is drained and each thread has counted itself out.
  pool_->idle_cv.wait(lock, [&] { return pool_->threads == 0; });
}

void Runtime::spawn(Task task) {
  std::unique_lock lock(pool_->mutex);
  pool_->queue.push_back(std::move(task));
  // Every queued task needs a thread of its own: an idle worker per task, else a new one.
  if (pool_->queue.size() <= pool_->idle) {
    pool_->work_cv.notify_one();
    return;
  }
  ++pool_->threads;
  // Released before the thread starts, since the new thread takes the same mutex first.
  lock.unlock();
  std::thread([pool = pool_] {
    current_pool = pool.get();
    std::unique_lock lock(pool->mutex);
    for (;;) {
      if (!pool->queue.empty()) {
        Task task = std::move(pool->queue.front());
        pool->queue.pop_front();
        ++pool->running;
        lock.unlock();
        try {
          task();
          // The task is destroyed before relocking because its captures may own the Runtime, and
          // ~Runtime takes this same non-recursive mutex.
          task = nullptr;
        } catch (const std::exception& e) {
          // Exceptions never cross a task: one that escapes is a broken invariant.
          std::fprintf(stderr, "task failed: %s\n", e.what());
          std::abort();
        }
        lock.lock();
        --pool->running;
        if (pool->queue.empty() && pool->running == 0) pool->idle_cv.notify_all();
        continue;
      }
      // With max_idle 0 a worker leaves as soon as the queue is empty; otherwise it leaves when
      // max_idle workers already wait.
      if (pool->stopping || pool->idle >= pool->max_idle) break;
      ++pool->idle;
      const bool woke = pool->work_cv.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return !pool->queue.empty() || pool->stopping; });
      // The predicate makes woke true whenever work or stop arrived, so false means ten quiet
      // seconds and the thread ends.
      --pool->idle;
      if (!woke) break;
    }
    // The notify wakes the destructor, which waits for threads to reach zero.
    --pool->threads;
    pool->idle_cv.notify_all();
  }).detach();
}

void Runtime::wait_idle() {
  std::unique_lock lock(pool_->mutex);
  pool_->idle_cv.wait(lock, [&] { return pool_->queue.empty() && pool_->running == 0; });
}

}  // namespace marqen::shell
