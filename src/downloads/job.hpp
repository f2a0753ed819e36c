#pragma once
// One download job as handed to start_job and then owned by its runner, and what the runner
// hands to the outcome when yt-dlp is done.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace marqen::downloads {

// Column `status` of table `downloads`.
enum class DownloadStatus : std::int64_t {
  Running = 0,
  Completed = 1,
  Failed = 2,
  Cancelled = 3,
  Interrupted = 4,
  Queued = 5,
};

struct DownloadJob {
  std::optional<std::int64_t> size;
  std::string id;
  std::string title;
  std::string url;
  std::filesystem::path folder;
  std::string selection;
  std::string template_;  // `template` is a keyword
  std::string cookies_file;
  std::optional<std::string> thumbnail;
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::string> batch_id;
  std::optional<std::string> trim_range;
  bool subtitles = false;
};

struct JobOutcome {
  DownloadStatus status;                    // Completed, Failed or Cancelled
  std::optional<std::string> error_code;    // absent for a completed job
  std::optional<std::string> error_message; // absent for a completed job
  std::optional<std::string> final_path;    // from yt-dlp's "filepath:" line
};

}  // namespace marqen::downloads
