#pragma once
// The end of a job: the final row (only while it is still running), the final event, the
// desktop notification in the user's language, then the clean-up.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/sqlite.hpp"
#include "downloads/job.hpp"
#include "shell/app_handle.hpp"

namespace marqen {
struct AppState;
}

namespace marqen::downloads {

// One of "CANCELLED", "DISK_FULL", "PRIVATE", "GEO_BLOCKED", "UNSUPPORTED_URL", "NOT_FOUND",
// "NETWORK", "GENERIC", from yt-dlp's error output.
std::string_view classify_error(std::string_view text);

// The event word of a status ("downloading" for running); empty for interrupted.
std::string_view status_word(DownloadStatus status);

inline constexpr std::string_view kNotificationTitle = "Marqen";

// The body of the desktop notification for a completed or failed job, in the stored language
// ("en" exactly is English, anything else Vietnamese); none for other statuses.
std::optional<std::string> notification_body(std::string_view language, DownloadStatus status,
                                             const std::optional<std::string>& file_name, std::string_view title);

// What the final row and event say of the file yt-dlp named in its "filepath:" line: the path
// (absolute: a relative one is read against the working folder), its last component, its size,
// and the folder to record, only when that is not the job's folder as the row holds it.
struct FinalFile {
  std::string path;
  std::optional<std::string> name;
  std::optional<std::int64_t> size;
  std::optional<std::string> folder;
};
FinalFile final_file_of(const std::filesystem::path& job_folder, const std::string& final_path);

// Moves a queued or running row to cancelled. True when exactly one row changed. The caller
// holds the database mutex.
Result<bool> cancel_pending_download(db::Connection& connection, const std::string& id);

// Removes the job's temporary folders, writes the final row, sends the final event and the
// notification, then releases the job (finish_job, with the folders first).
// Every failure inside is logged or ignored.
void record_outcome(const shell::AppHandle& app, AppState& state, const DownloadJob& job, const JobOutcome& outcome);

}  // namespace marqen::downloads
