/*
 * Reads a path's device, inode, size, modification time and status-change time through stat, which
 * follows links. The two times are returned as nanosecond counts.
 */
#include "platform/file_identity.hpp"

#include <sys/stat.h>

namespace marqen::platform {
namespace {

// Joins whole seconds and the nanosecond part into one count: tv_sec 2 and tv_nsec 5 give
// 2000000005.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::expected<FileIdentity, OsError> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace marqen::platform
