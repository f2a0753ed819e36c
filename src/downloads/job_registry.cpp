/*
 * Caps how many jobs run at once: acquire starts a job or parks its start callback, and release
 * frees a slot and starts every parked job that now fits. Callbacks run outside the mutex. The
 * batch helpers keep each batch's job ids under batch_jobs_lock; take_batch works on a map the
 * caller passes in.
 */
#include "downloads/job_registry.hpp"

#include <algorithm>

namespace marqen::downloads {

void RunSlots::acquire(std::size_t limit, Start start) {
  // A limit of 0 is raised to 1, so a job can still start once nothing else runs.
  limit = std::max<std::size_t>(limit, 1);
  {
    std::lock_guard lock(mutex_);
    if (running_ >= limit) {
      waiters_.push_back({limit, std::move(start)});
      return;
    }
    ++running_;
  }
  // start runs outside the lock, so it may call acquire or release without deadlocking on the same
  // mutex.
  start();
}

void RunSlots::release() {
  std::vector<Start> ready;
  {
    std::lock_guard lock(mutex_);
    // The check keeps an unmatched release from wrapping the unsigned count below zero.
    if (running_ > 0) --running_;
    // Jobs started under other settings may have a higher limit than the ones ahead of them;
    // each is compared with its own.
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      // For example, with 3 running after the decrement and waiters with limits 2 then 5, the
      // first stays and the second starts, making 4.
      if (running_ < it->limit) {
        ++running_;
        ready.push_back(std::move(it->start));
        it = waiters_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Started jobs run in the order they waited.
  for (auto& start : ready) start();
}

std::size_t RunSlots::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t RunSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void release_active_job(std::set<std::pair<std::string, std::string>>& active_keys, const std::string& url,
                        const std::string& selection) {
  active_keys.erase({url, selection});
}

void register_batch(JobRegistry& jobs, const std::string& batch_id) {
  std::lock_guard lock(jobs.batch_jobs_lock);
  // Registering an id that already has a batch empties its list.
  jobs.batch_jobs[batch_id].clear();
}

void add_batch_job(JobRegistry& jobs, const std::string& batch_id, const std::string& job_id) {
  std::lock_guard lock(jobs.batch_jobs_lock);
  jobs.batch_jobs[batch_id].push_back(job_id);
}

void remove_batch_job(JobRegistry& jobs, const std::string& batch_id, const std::string& job_id) {
  std::lock_guard lock(jobs.batch_jobs_lock);
  auto it = jobs.batch_jobs.find(batch_id);
  if (it == jobs.batch_jobs.end()) return;
  std::erase(it->second, job_id);
  // An emptied batch is erased, so later removals for it return at once.
  if (it->second.empty()) jobs.batch_jobs.erase(it);
}

void drop_batch(JobRegistry& jobs, const std::string& batch_id) {
  std::lock_guard lock(jobs.batch_jobs_lock);
  jobs.batch_jobs.erase(batch_id);
}

std::optional<std::vector<std::string>> take_batch(
    std::unordered_map<std::string, std::vector<std::string>>& batch_jobs, const std::string& batch_id) {
  auto it = batch_jobs.find(batch_id);
  if (it == batch_jobs.end()) return std::nullopt;
  // Moves the ids out and erases the entry, so a second take for the same batch answers none.
  auto ids = std::move(it->second);
  batch_jobs.erase(it);
  return ids;
}

}  // namespace marqen::downloads
