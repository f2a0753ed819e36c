#pragma once
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/system_error.hpp"

namespace marqen::platform {

// Shows a path to the user without waiting: a folder in the file manager, a file with the
// desktop's default handler (Windows: "explorer.exe" with the path). Started from an argument
// vector, never through a shell.
std::expected<void, OsError> open_in_file_manager(const std::filesystem::path& path);

// Opens an address with the system's default handler, without waiting.
std::expected<void, OsError> open_with_default_handler(std::string_view address);

}  // namespace marqen::platform
