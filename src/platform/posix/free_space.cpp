/*
 * Returns the space an unprivileged user may still fill on the folder's file system: available
 * blocks times the fragment size. For example, 1000 blocks of 4096 bytes give 4096000.
 */
#include "platform/free_space.hpp"

#include <sys/statvfs.h>

namespace marqen::platform {

std::expected<std::uint64_t, OsError> available_bytes(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) return std::unexpected(last_os_error());
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace marqen::platform
