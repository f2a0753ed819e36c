#include "downloads/converter_checks.hpp"

namespace marqen::downloads {

Status ConverterChecks::check(const std::filesystem::path& file, const Check& run) {
  const auto before = platform::file_identity(file);
  if (before && passed(file, *before)) return {};
  {
    std::lock_guard lock(mutex_);
    passed_.erase(file);
  }
  Status result = run(file);
  if (!result || !before) return result;
  // A file replaced while it ran is not the one that answered.
  if (const auto after = platform::file_identity(file); after && *after == *before) {
    std::lock_guard lock(mutex_);
    passed_.insert_or_assign(file, *before);
  }
  return result;
}

bool ConverterChecks::passed(const std::filesystem::path& file, const platform::FileIdentity& identity) const {
  std::lock_guard lock(mutex_);
  const auto it = passed_.find(file);
  return it != passed_.end() && it->second == identity;
}

}  // namespace marqen::downloads
