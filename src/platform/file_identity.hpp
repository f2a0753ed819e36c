#pragma once
// What tells one file, as it is now, from every other file and from itself at another time:
// which file the system says it is (POSIX: device and inode; Windows: volume serial number and
// file index), its size and its last write time. Links are followed: the identity is that of
// the file the path finally names.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/system_error.hpp"

namespace marqen::platform {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units (nanoseconds; 100-nanosecond ticks)

  bool operator==(const FileIdentity&) const = default;
};

std::expected<FileIdentity, OsError> file_identity(const std::filesystem::path& path);

}  // namespace marqen::platform
