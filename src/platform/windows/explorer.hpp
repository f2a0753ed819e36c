#pragma once
// How a path reaches Explorer (shared with the tests, which cannot watch Explorer open it).
#include <filesystem>
#include <string>

namespace marqen::platform {

// The form of a canonical path that Explorer opens: the ordinary one, or the short one for a
// path of MAX_PATH or more when the volume has short names.
std::wstring explorer_path(const std::wstring& path);

// The command line that starts `program` (Explorer) with the path as its one quoted argument.
std::wstring explorer_command_line(const std::wstring& program, const std::filesystem::path& path);

}  // namespace marqen::platform
