#pragma once
// Starting yt-dlp for one job with the download argument list.
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "downloads/job.hpp"
#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen::downloads {

Result<platform::Process> start_download_process(const shell::AppHandle& app, const DownloadJob& job,
                                                 const std::string& output_template,
                                                 const std::filesystem::path& temp_dir);

}  // namespace marqen::downloads
