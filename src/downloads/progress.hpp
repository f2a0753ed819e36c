#pragma once
// The payload of "download-progress" and of the list of active jobs.
#include <optional>
#include <string>

namespace marqen::downloads {

struct DownloadProgress {
  std::string id;
  double percent = 0;
  std::string status;  // "queued", "downloading", "completed", "failed", "cancelled"
  std::optional<std::string> speed;
  std::optional<std::string> eta;
  std::optional<std::string> file_name;
  std::optional<std::string> path;
  std::optional<std::string> error_code;
  std::optional<std::string> title;
  std::optional<std::string> thumbnail;
};

// Keys in field order; speed, eta, file_name and path always written (null when absent),
// error_code, title and thumbnail left out when absent; a percent that is not finite is null.
std::string write_download_progress(const DownloadProgress& progress);

}  // namespace marqen::downloads
