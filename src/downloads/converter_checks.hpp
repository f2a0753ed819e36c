#pragma once
// The converters that passed their "-version" check in this process, each with the identity
// its file had then. The check costs as much as starting the converter (Debian's loads about a
// hundred shared libraries), and every download that needs the converter asks for it, so a
// file that passed is not run again while its path names the same, unchanged file. A converter
// can stop running with its file unchanged (a library it loads, a mount made noexec): a job
// that was handed it and failed forgets it, and the next request checks it again.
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

  // Runs `run` on the file unless the file passed before and has the identity it had when that
  // check began (a file that is gone has none). What passes is remembered with the identity read
  // before the run, so a file replaced while it ran is checked again. No lock is held while
  // `run` runs.
  Status check(const std::filesystem::path& file, const Check& run);

  // The next check of `file` runs it again.
  void forget(const std::filesystem::path& file);

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, platform::FileIdentity> passed_;
};

}  // namespace marqen::downloads
