#pragma once
// The converters that passed their "-version" check in this process, each with the identity
// its file had then. The check costs as much as starting the converter (Debian's loads about a
// hundred shared libraries), and every download that needs the converter asks for it, so a
// file that passed is not run again while its path names the same, unchanged file.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "core/error.hpp"
#include "platform/file_identity.hpp"

namespace marqen::downloads {

class ConverterChecks {
 public:
  using Check = std::function<Status(const std::filesystem::path&)>;

  // Runs `run` on the file unless the file passed before and has kept its identity since (a
  // file that is gone has none). A check that fails is not remembered, nor one during which
  // the file changed. No lock is held while `run` runs.
  Status check(const std::filesystem::path& file, const Check& run);

 private:
  bool passed(const std::filesystem::path& file, const platform::FileIdentity& identity) const;

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, platform::FileIdentity> passed_;
};

}  // namespace marqen::downloads
