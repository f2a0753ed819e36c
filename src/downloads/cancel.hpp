#pragma once
// Cancelling one job, or every unfinished job of a batch.
#include <string>

#include "core/error.hpp"
#include "shell/app_handle.hpp"

namespace marqen {
struct AppState;
}

namespace marqen::downloads {

// Lock order: cancelled_ids, then job_children while it is held; released in reverse. The
// database mutex only after both are let go.
Status cancel_job(const shell::AppHandle& app, AppState& state, const std::string& id);

// NotRunning when the batch is not registered; else cancels its jobs in order, the first
// error stopping the loop.
Status cancel_batch(const shell::AppHandle& app, AppState& state, const std::string& batch_id);

}  // namespace marqen::downloads
