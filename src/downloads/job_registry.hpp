#pragma once
// The download manager's in-memory record. Every table has its own lock; the only nesting
// allowed is cancelled_ids -> job_children (cancel). No table lock is ever held together with
// the database mutex.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace marqen::downloads {

struct JobRegistry {
  // Run slots: the number of jobs holding one. The slot protocol lives in the job runner.
  std::mutex running_count_lock;
  std::size_t running_count = 0;

  std::mutex active_keys_lock;
  std::set<std::pair<std::string, std::string>> active_keys;  // (url, selection)

  std::mutex job_children_lock;
  std::unordered_map<std::string, std::shared_ptr<platform::KillHandle>> job_children;

  std::mutex cancelled_ids_lock;
  std::unordered_set<std::string> cancelled_ids;

  std::mutex batch_jobs_lock;
  std::unordered_map<std::string, std::vector<std::string>> batch_jobs;
};

}  // namespace marqen::downloads
