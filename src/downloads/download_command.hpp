#pragma once
// Starting the download run of one job: its argument list, the companion yt-dlp, the process.
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen::downloads {

// What a job hands to the download run.
struct DownloadCommandInput {
  std::string url;
  std::filesystem::path folder;       // the download folder
  std::string selection;
  std::string output_template;        // the naming template
  std::filesystem::path temp_folder;  // the job's temporary folder
  std::string cookies_file;           // the settings' text as loaded (trimmed and checked here)
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::string> trim_range;
  bool subtitles = false;
};

// Builds the list, checks the cookies file (its Cookies error starts nothing) and starts yt-dlp
// beside the program. The process gives the runner its events and its kill handle. A command
// that cannot be formed or started is Sidecar with the error's text.
Result<platform::Process> build_download_command(const shell::AppHandle& app, const DownloadCommandInput& input);

}  // namespace marqen::downloads
