#pragma once
// The background life of one job: waiting for a run slot, the running row, yt-dlp with live
// progress, the outcome and the clean-up.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "downloads/job.hpp"
#include "downloads/progress.hpp"
#include "shell/app_handle.hpp"

namespace marqen {
struct AppState;
}

namespace marqen::downloads {

// Progress events of one job are at least this far apart.
inline constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Queues the job for a run slot under its own limit; once it has one, the job runs on a
// thread of its own until it is finished and then hands the slot on. Returns at once.
void run_job(shell::AppHandle app, std::shared_ptr<AppState> state, DownloadJob job, std::string output_template,
             std::size_t concurrency_limit);

std::expected<void, shell::ShellError> emit_download_progress(const shell::AppHandle& app,
                                                              const DownloadProgress& progress);
// Percent 0, the status word, the job's title and thumbnail, and the given path.
void emit_job_status(const shell::AppHandle& app, const DownloadJob& job, std::string_view status,
                     const std::optional<std::string>& path);

// "tmp" and the job id inside the data folder, which holds the database file.
std::filesystem::path job_temp_dir(const AppState& state, const std::string& job_id);

// Every ended job goes through it: its temporary folders, then release_job.
void finish_job(AppState& state, const DownloadJob& job);
// Its pair, its batch entry and its cancel mark.
void release_job(AppState& state, const DownloadJob& job);

}  // namespace marqen::downloads
