#include "platform/free_space.hpp"

#include <windows.h>

#include "platform/file_system.hpp"

namespace marqen::platform {

// The figure available to the calling user (quotas included), not the volume's total free.
std::expected<std::uint64_t, OsError> available_bytes(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(system_path(folder).c_str(), &available, nullptr, nullptr)) return std::unexpected(last_os_error());
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace marqen::platform
