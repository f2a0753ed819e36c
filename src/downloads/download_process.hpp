#pragma once
// Starting yt-dlp for one job with the download argument list.
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "downloads/job.hpp"
#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen::downloads {

// The cookies file is checked first (its error is answered and nothing starts); a yt-dlp that
// cannot be found or started is Sidecar with the reason.
Result<platform::Process> build_download_command(const shell::AppHandle& app, const DownloadJob& job,
                                                 const std::string& output_template,
                                                 const std::filesystem::path& temp_dir);

}  // namespace marqen::downloads
