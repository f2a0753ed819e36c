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
// (mode 0755 on POSIX). Its descriptors are closed in every process started meanwhile once that
// process runs its program; until then the copy cannot be run (POSIX: "Text file busy"), which
// the process layer waits out (platform/process.hpp).
std::expected<void, OsError> copy_executable(const std::filesystem::path& from, const std::filesystem::path& to);

// The program of this name that the system itself offers. POSIX: the first executable file
// named `stem` in the folders of `search_path` (PATH's form; none given: the process's PATH),
// taking absolute folders only. Windows: none, the program keeps its own copy there.
std::optional<std::filesystem::path> system_program(std::string_view stem, std::optional<std::string_view> search_path);

// Where a companion that replaces its own file is updated on this system. Windows: where it is,
// since yt-dlp's executable writes its new build beside itself and renames it in, and a running
// executable is never read again by name. POSIX: on a copy, since yt-dlp's zip build rewrites
// its own file in place, and a running Python reads its archive again by name for each module
// it loads.
enum class CompanionUpdate { InPlace, OnCopy };
CompanionUpdate companion_update();

// Writes the file's data through to the disk, so that a name given to it afterwards never leads
// to data that a power cut lost.
std::expected<void, OsError> sync_file(const std::filesystem::path& file);

// Writes the folder's entries through to the disk, so that a rename made in it before survives a
// power cut: the name then leads to the old file or to the new one.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder);

}  // namespace marqen::platform
