#pragma once
// Where the companion executables are: yt-dlp and the optional QuickJS runtime, beside the
// program (AppHandle::companion_dir).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen::downloads {

// A process command for yt-dlp in the companion folder, with no arguments yet. Fails with the
// shell's error when the folder cannot be determined; whether the file exists is found out
// when it is started.
std::expected<platform::ProcessCommand, shell::ShellError> ytdlp_sidecar(const shell::AppHandle& app);
platform::ProcessCommand ytdlp_sidecar_in(const std::filesystem::path& folder);

// "quickjs:" followed by the full path of the QuickJS runtime in the companion folder, or
// nothing when the folder is unknown or the file does not exist. Looked up afresh each call.
std::optional<std::string> quickjs_runtime_arg(const shell::AppHandle& app);
std::optional<std::string> quickjs_runtime_arg_in(const std::filesystem::path& folder);

}  // namespace marqen::downloads
