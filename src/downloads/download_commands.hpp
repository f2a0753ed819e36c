#pragma once
// The commands that start downloads: one request, a retry from the history, a batch.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "downloads/requests.hpp"
#include "shell/app_handle.hpp"

namespace marqen {
struct AppState;
}

namespace marqen::downloads {

inline constexpr std::size_t kBatchLimit = 200;

// Answers the new job's id once the job is queued.
Result<std::string> download_video(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const DownloadRequest& request);

// The row's selection, or "best" when it has none.
std::string selection_or_best(const std::optional<std::string>& selection);
Result<std::string> retry_download(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const std::string& id);

struct BatchResult {
  std::string batch_id;
  std::vector<std::string> item_ids;
  std::vector<std::string> failed_ids;
};
std::string write_batch_result(const BatchResult& result);
// The folder text unchanged when it holds more than white space, else none.
std::optional<std::string> non_blank_folder(const std::optional<std::string>& folder);
// The error_code of a batch item that did not start.
std::string reject_error_code(const AppError& error);
Result<BatchResult> download_batch(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const BatchRequest& request);

}  // namespace marqen::downloads
