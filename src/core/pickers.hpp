#pragma once
// The folder and cookies-file pickers. Both are asynchronous commands: the task waits for the
// host's native dialog on a worker thread, so the window never blocks.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "shell/host.hpp"
#include "shell/invoke.hpp"

namespace marqen {

// Bodies run on a worker thread; each shows its dialog and waits for the answer.
shell::PickResult pick_download_folder_blocking(const shell::AppHandle& app);
shell::PickResult pick_cookies_file_blocking(const shell::AppHandle& app);

// Waits for a blocking pick: the optional picked path, or the failure's text.
std::expected<std::optional<std::filesystem::path>, std::string> join_blocking_pick(
    const std::function<shell::PickResult()>& pick);

Result<std::optional<std::string>> pick_download_folder(const shell::AppHandle& app);
Result<std::optional<std::string>> pick_cookies_file(const shell::AppHandle& app);

// Command bodies: reply with the path as a JSON string, null when cancelled, or the error.
void pick_download_folder_command(shell::Invoke call);
void pick_cookies_file_command(shell::Invoke call);

}  // namespace marqen
