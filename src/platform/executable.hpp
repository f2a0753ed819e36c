#pragma once
// Executable files: their names on this system and installing a copy that can be run.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system_error.hpp"

namespace marqen::platform {

// The file name of an executable with this stem ("ffmpeg" here, "ffmpeg.exe" on Windows).
std::string executable_file_name(std::string_view stem);

// Copies `from` to `to` (created, or emptied when present) and leaves `to` executable
// (mode 0755 on POSIX). Descriptors are never inherited by processes started meanwhile, so the
// copy can be run at once.
std::expected<void, OsError> copy_executable(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marqen::platform
