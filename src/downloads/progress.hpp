#pragma once
// The payload of "download-progress", also the item of list_active_jobs' reply.
#include <optional>
#include <string>

namespace marqen::downloads {

struct DownloadProgress {
  std::string id;
  double percent = 0;  // 0 to 100 as yt-dlp reports it
  std::string status;  // "queued", "downloading", "completed", "failed", "cancelled"
  std::optional<std::string> speed;
  std::optional<std::string> eta;
  std::optional<std::string> file_name;
  std::optional<std::string> path;
  std::optional<std::string> error_code;
  std::optional<std::string> title;
  std::optional<std::string> thumbnail;
};

// Compact JSON object, keys in field order. speed, eta, file_name and path are always written
// (null when absent); error_code, title and thumbnail are left out when absent; a percent that
// is not finite is written as null.
std::string write_download_progress(const DownloadProgress& progress);

}  // namespace marqen::downloads
