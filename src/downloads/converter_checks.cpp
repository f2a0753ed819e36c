/*
 * Remembers, per path, the identity a converter file had when its check last passed. The check
 * runs outside the mutex, and the map is updated under it once the result is known.
 */
#include "downloads/converter_checks.hpp"

namespace marqen::downloads {

Status ConverterChecks::check(const std::filesystem::path& file, const Check& run) {
  const auto identity = platform::file_identity(file);
  {
    std::lock_guard lock(mutex_);
    const auto it = passed_.find(file);
    if (identity && it != passed_.end() && it->second == *identity) return {};
  }
  // The check runs unlocked, so a slow converter start does not hold up checks of other files.
  Status result = run(file);
  std::lock_guard lock(mutex_);
  // A failed check, or a file with no identity, erases the entry, so the next call runs the check
  // again.
  if (result && identity) passed_.insert_or_assign(file, *identity);
  else passed_.erase(file);
  return result;
}

void ConverterChecks::forget(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  passed_.erase(file);
}

}  // namespace marqen::downloads
