#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/system_error.hpp"

namespace marqen::platform {

// Bytes free on the folder's volume and available to the calling user
// (statvfs f_bavail * f_frsize; GetDiskFreeSpaceExW's caller figure).
std::expected<std::uint64_t, OsError> available_bytes(const std::filesystem::path& folder);

}  // namespace marqen::platform
