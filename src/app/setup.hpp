#pragma once
#include <expected>
#include <string>

#include "shell/app_handle.hpp"

namespace marqen {

// The shell's setup hook: data folder, history database, repair, "tmp", shared state,
// the yt-dlp self-update.
std::expected<void, std::string> setup_app(shell::AppHandle& app);

}  // namespace marqen
