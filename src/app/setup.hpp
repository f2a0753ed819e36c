#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "downloads/companion_gate.hpp"
#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen {

// The shell's setup hook: data folder, history database, repair, "tmp", shared state,
// the yt-dlp self-update.
std::expected<void, std::string> setup_app(shell::AppHandle& app);

// Removes the folder with everything in it and creates it again empty; failures go to
// standard error as one line and are otherwise ignored.
void reset_temp_dir(const std::filesystem::path& path);

// The one line the self-update writes about a run of "yt-dlp --update-to nightly".
struct SelfUpdateLine {
  bool to_stdout;
  std::string text;  // ends with a line break
};
SelfUpdateLine self_update_line(const std::expected<platform::ProcessOutput, platform::OsError>& run);

// Body of the background task: runs yt-dlp's update of itself and writes its one line. Where
// the companion is updated on a copy, the copy replaces it through `gate`, and that line is the
// swap's failure when the swap was made at once and failed; a line follows when compiling the
// companion's modules failed.
void self_update_ytdlp(shell::AppHandle app, downloads::CompanionGate& gate);

}  // namespace marqen
