#pragma once
// The one entry through which a request becomes a job.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "downloads/job.hpp"
#include "shell/app_handle.hpp"

namespace marqen {
struct AppState;
}

namespace marqen::downloads {

// Room kept free beside the expected size.
inline constexpr std::uint64_t kFreeSpaceMargin = 209'715'200;

// The naming template with the job id placeholder guaranteed.
std::string output_template(std::string_view naming_template);

// Registers the (url, selection) pair, checks the free space, writes the queued row, sends
// "queued" and queues the runner under `concurrency` (0 runs as 1). Answers the job id.
Result<std::string> start_job(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                              std::size_t concurrency, DownloadJob job);

}  // namespace marqen::downloads
