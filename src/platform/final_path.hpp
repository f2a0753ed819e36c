#pragma once
// The canonical form of an existing file or folder, as the system reports it for an opened
// handle: links resolved, "." and ".." gone, and on Windows the extended-length form
// ("\\?\C:\...") with the name's case and long form as stored, which GetFinalPathNameByHandleW
// gives. POSIX: std::filesystem::canonical.
#include <expected>
#include <filesystem>
#include <system_error>

namespace marqen::platform {

std::expected<std::filesystem::path, std::error_code> final_path(const std::filesystem::path& path);

}  // namespace marqen::platform
