#pragma once
// Executable files: their names on this system and installing a copy that can be run.
#include <expected>
#include <filesystem>
#include <optional>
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

// The program of this name that the system itself offers. POSIX: the first executable file
// named `stem` in the folders of `search_path` (PATH's form; none given: the process's PATH),
// taking absolute folders only. Windows: none, the program keeps its own copy there.
std::optional<std::filesystem::path> system_program(std::string_view stem, std::optional<std::string_view> search_path);

}  // namespace marqen::platform
