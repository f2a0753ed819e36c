/*
 * Cancels one download, or every job a batch still holds. A job with a child process is marked and
 * its child killed, and the runner then records the cancel. Otherwise the database is asked to
 * cancel a pending row, and a cancelled progress event is sent when a row changed.
 */
#include "downloads/cancel.hpp"

#include <mutex>

#include "core/args.hpp"
#include "core/state.hpp"
#include "downloads/commands.hpp"
#include "downloads/job_runner.hpp"
#include "downloads/outcome.hpp"

namespace marqen::downloads {

Status cancel_job(const shell::AppHandle& app, AppState& state, const std::string& id) {
  JobRegistry& jobs = state.jobs;
  {
    std::lock_guard marks(jobs.cancelled_ids_lock);
    // Only a job that has not ended can consume a mark; for any other id it would stay
    // forever.
    const bool marked = jobs.live_ids.contains(id) && jobs.cancelled_ids.insert(id).second;
    std::lock_guard children(jobs.job_children_lock);
    if (auto it = jobs.job_children.find(id); it != jobs.job_children.end()) {
      // The child is taken out of the map before the kill, so a later cancel of the same id does
      // not find it.
      auto child = std::move(it->second);
      jobs.job_children.erase(it);
      if (auto killed = child->kill(); !killed) {
        // Removes only the mark this call added, so the job is not recorded as cancelled.
        if (marked) jobs.cancelled_ids.erase(id);
        return std::unexpected(AppError::sidecar(io_error_text(killed.error())));
      }
      // The runner sees its process end, finds the mark and records the cancel.
      return {};
    }
  }

  Result<bool> changed = false;
  {
    // Taken after both registry locks are released, keeping the documented order.
    std::lock_guard lock(state.db.mutex);
    changed = cancel_pending_download(state.db.connection, id);
  }
  if (!changed) return std::unexpected(changed.error());
  if (*changed) {
    DownloadProgress event;
    event.id = id;
    event.percent = 0;
    event.status = "cancelled";
    event.error_code = "CANCELLED";
    (void)emit_download_progress(app, event);
  }
  return {};
}

Status cancel_batch(const shell::AppHandle& app, AppState& state, const std::string& batch_id) {
  std::optional<std::vector<std::string>> ids;
  {
    std::lock_guard lock(state.jobs.batch_jobs_lock);
    // take_batch removes the batch, so cancelling the same batch again gives NotRunning.
    ids = take_batch(state.jobs.batch_jobs, batch_id);
  }
  if (!ids) return std::unexpected(AppError::not_running());
  for (const auto& id : *ids)
    if (auto r = cancel_job(app, state, id); !r) return r;
  return {};
}

namespace {

void reply_status(shell::Invoke& call, const Status& result) {
  auto reply = reply_unit_result(result);
  call.responder.reply(reply.ok, std::move(reply.json));
}

}  // namespace

void cancel_download_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto id = required_text_arg(call, "id");
  if (!id) return reply_shell_error(call, id.error());
  reply_status(call, cancel_job(call.app, **state, *id));
}

void cancel_batch_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto id = required_text_arg(call, "batchId");
  if (!id) return reply_shell_error(call, id.error());
  reply_status(call, cancel_batch(call.app, **state, *id));
}

}  // namespace marqen::downloads
