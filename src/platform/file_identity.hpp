#pragma once
// What tells one file, as it is now, from any other and from itself at another time: which
// file the system says it is (POSIX: device and inode; Windows: volume serial number and file
// index), its size, its last write time, and the last change of its entry (POSIX: ctime;
// Windows: the change time). Only the system sets the last, so it moves when the file is made
// runnable or not, and it tells apart a file made anew on a freed inode (Wine's file index is
// the inode) that was given the old one's size and times. Links are followed.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/system_error.hpp"

namespace marqen::platform {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  // In the system's own units (nanoseconds since 1970; 100-nanosecond ticks since 1601).
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileIdentity&) const = default;
};

std::expected<FileIdentity, OsError> file_identity(const std::filesystem::path& path);

}  // namespace marqen::platform
