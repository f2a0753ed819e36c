#pragma once
// The download manager's in-memory record. Every table has its own lock; the only nesting
// allowed is cancelled_ids -> job_children (cancel). No table lock is ever held together with
// the database mutex.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace marqen::downloads {

// Run slots under per-job limits. A job that finds no free slot is kept as a continuation in
// the wait list: it holds no thread and no lock while it waits. Every release hands the freed
// slot on at once, so a usable slot never sits idle while an eligible job waits.
class RunSlots {
 public:
  using Start = std::function<void()>;

  // Takes a slot at once when fewer jobs run than `limit` (0 counts as 1) and calls `start`
  // on this thread; otherwise queues `start`, which a later release calls. `start` is always
  // called without any lock held and must only hand the job to a thread of its own.
  void acquire(std::size_t limit, Start start);
  // Gives one slot back (a count of 0 stays 0) and starts, in arrival order, every waiting job
  // whose own limit the count is now below.
  void release();

  std::size_t running() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::size_t limit;
    Start start;
  };
  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<Waiter> waiters_;
};

struct JobRegistry {
  // running_count with its wake-up: the slot protocol.
  RunSlots slots;

  std::mutex active_keys_lock;
  std::set<std::pair<std::string, std::string>> active_keys;  // (url, selection)

  std::mutex job_children_lock;
  std::unordered_map<std::string, std::shared_ptr<platform::KillHandle>> job_children;

  // Cancel marks, and the ids of the jobs that have not ended beside them: a mark is kept only
  // for a job that can still consume it, so the set never outgrows the jobs that exist.
  std::mutex cancelled_ids_lock;
  std::unordered_set<std::string> cancelled_ids;
  std::unordered_set<std::string> live_ids;

  std::mutex batch_jobs_lock;
  std::unordered_map<std::string, std::vector<std::string>> batch_jobs;
};

// Removes the pair; a pair that is not there is ignored. The caller holds active_keys_lock.
void release_active_job(std::set<std::pair<std::string, std::string>>& active_keys, const std::string& url,
                        const std::string& selection);

// Batch bookkeeping; each takes batch_jobs_lock for one change.
void register_batch(JobRegistry& jobs, const std::string& batch_id);
void add_batch_job(JobRegistry& jobs, const std::string& batch_id, const std::string& job_id);
void remove_batch_job(JobRegistry& jobs, const std::string& batch_id, const std::string& job_id);
void drop_batch(JobRegistry& jobs, const std::string& batch_id);
// Removes the entry and gives its ids. The caller holds batch_jobs_lock.
std::optional<std::vector<std::string>> take_batch(
    std::unordered_map<std::string, std::vector<std::string>>& batch_jobs, const std::string& batch_id);

}  // namespace marqen::downloads
