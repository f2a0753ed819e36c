#include "downloads/job_runner.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/state.hpp"
#include "downloads/download_command.hpp"
#include "downloads/job_temp.hpp"
#include "downloads/outcome.hpp"
#include "downloads/progress_line.hpp"
#include "downloads/steps.hpp"
#include "downloads/ytdlp_paths.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace marqen::downloads {
namespace {

using Clock = std::chrono::steady_clock;

struct RunContext {
  shell::AppHandle app;
  std::shared_ptr<AppState> state;
  DownloadJob job;
  std::string output_template;
};

enum class RunningRow { Changed, Unchanged };

RunningRow mark_running(AppState& state, const std::string& id) {
  Result<bool> changed = false;
  {
    std::lock_guard lock(state.db.mutex);
    auto stmt = state.db.connection.prepare(
        "UPDATE downloads SET status=0,error_code=NULL,error_message=NULL,updated_at=?2 WHERE id=?1 AND status=5");
    Status done = stmt ? run_steps([&] { return stmt->bind_text(1, id); },
                                   [&] { return stmt->bind_text(2, rfc3339_now()); }, [&] { return stmt->run(); })
                       : Status(std::unexpected(stmt.error()));
    changed = done ? Result<bool>(state.db.connection.changes() == 1) : Result<bool>(std::unexpected(done.error()));
  }
  if (!changed) {
    std::fprintf(stderr, "Không thể ghi trạng thái running cho %s: %s\n", id.c_str(),
                 app_error_message(changed.error()).c_str());
    return RunningRow::Unchanged;
  }
  return *changed ? RunningRow::Changed : RunningRow::Unchanged;
}

bool take_cancel_mark(JobRegistry& jobs, const std::string& id) {
  std::lock_guard lock(jobs.cancelled_ids_lock);
  return jobs.cancelled_ids.erase(id) > 0;
}

std::shared_ptr<platform::KillHandle> take_child(JobRegistry& jobs, const std::string& id) {
  std::lock_guard lock(jobs.job_children_lock);
  auto it = jobs.job_children.find(id);
  if (it == jobs.job_children.end()) return nullptr;
  auto handle = std::move(it->second);
  jobs.job_children.erase(it);
  return handle;
}

JobOutcome failed_before_start(std::string message) {
  return {DownloadStatus::Failed, std::string("GENERIC"), std::move(message), std::nullopt};
}

// Runs yt-dlp to its end and decides the outcome. The process is registered before the
// cancel mark is looked at, and a cancel marks before it looks for the process, so one of the
// two always stops it.
JobOutcome run_download(RunContext& ctx, platform::Process process) {
  JobRegistry& jobs = ctx.state->jobs;
  const std::string& id = ctx.job.id;
  auto killer = process.kill_handle();
  {
    std::lock_guard lock(jobs.job_children_lock);
    jobs.job_children.insert_or_assign(id, killer);
  }
  bool late_cancel = false;
  {
    std::lock_guard lock(jobs.cancelled_ids_lock);
    late_cancel = jobs.cancelled_ids.contains(id);
  }
  if (late_cancel) {
    std::lock_guard lock(jobs.job_children_lock);
    jobs.job_children.erase(id);
    (void)killer->kill();
  }

  std::optional<std::string> final_path;
  std::string tail;
  bool success = false;
  auto last_emit = Clock::now() - kProgressInterval;
  while (auto event = process.next_event()) {
    if (auto* out = std::get_if<platform::StdoutLine>(&*event)) {
      const auto line = parse_output_line(utf8_lossy(out->bytes));
      if (auto* path = std::get_if<FinalPath>(&line)) {
        final_path = std::move(path->path);
      } else if (auto* progress = std::get_if<ProgressUpdate>(&line)) {
        if (Clock::now() - last_emit < kProgressInterval) continue;
        DownloadProgress payload;
        payload.id = id;
        payload.percent = progress->percent;
        payload.status = "downloading";
        payload.speed = std::move(progress->speed);
        payload.eta = std::move(progress->eta);
        payload.title = ctx.job.title;
        // Checked and sent in one hold of the mark table: once a cancel is recorded no
        // "downloading" can follow its "cancelled".
        std::lock_guard lock(jobs.cancelled_ids_lock);
        if (!jobs.cancelled_ids.contains(id)) {
          (void)emit_download_progress(ctx.app, payload);
          last_emit = Clock::now();
        }
      }
    } else if (auto* err = std::get_if<platform::StderrLine>(&*event)) {
      append_output_tail(tail, utf8_lossy(err->bytes));
      append_output_tail(tail, "\n");
    } else if (auto* failure = std::get_if<platform::ProcessError>(&*event)) {
      append_output_tail(tail, failure->text);
      // The output can no longer be read: stop the run and wait until it is gone, so nothing
      // writes into the temporary folder after it is removed.
      (void)killer->kill();
      while (process.next_event()) {
      }
      break;
    } else if (auto* end = std::get_if<platform::Terminated>(&*event)) {
      success = end->exit_code && *end->exit_code == 0;
      while (process.next_event()) {
      }
      break;
    }
  }

  (void)take_child(jobs, id);
  if (take_cancel_mark(jobs, id))
    return {DownloadStatus::Cancelled, std::string("CANCELLED"), std::string("Đã hủy"), std::move(final_path)};
  if (success) return {DownloadStatus::Completed, std::nullopt, std::nullopt, std::move(final_path)};
  const auto code = classify_error(tail);
  return {DownloadStatus::Failed, std::string(code), std::string(trim(tail)), std::move(final_path)};
}

void run_with_slot(RunContext& ctx) {
  AppState& state = *ctx.state;
  const std::string& id = ctx.job.id;

  if (mark_running(state, id) == RunningRow::Unchanged) {
    // Cancelled while it waited (or the row could not be written): no event of its own.
    (void)take_cancel_mark(state.jobs, id);
    finish_job(state, ctx.job);
    return;
  }
  bool cancelled = false;
  {
    // One hold for the check and the "downloading" event: a cancel that comes later sends its
    // "cancelled" after this event, never before it.
    std::lock_guard lock(state.jobs.cancelled_ids_lock);
    cancelled = state.jobs.cancelled_ids.erase(id) > 0;
    if (!cancelled) emit_job_status(ctx.app, ctx.job, "downloading", std::nullopt);
  }
  if (cancelled) {
    finish_job(state, ctx.job);
    return;
  }

  JobOutcome outcome = [&]() -> JobOutcome {
    auto data_dir = ctx.app.app_data_dir();
    if (!data_dir) return failed_before_start(data_dir.error().message);
    auto temp_dir = prepare_job_temp(*data_dir / "tmp" / path_from_utf8(id), ytdlp_home_folder(ctx.job.folder));
    if (!temp_dir) return failed_before_start(io_error_text(temp_dir.error()));
    // Held until yt-dlp has ended: the companion is not replaced under a running download.
    const auto pass = state.ytdlp_gate.enter();
    auto process = build_download_command(
        ctx.app, {ctx.job.url, ctx.job.folder, ctx.job.selection, ctx.output_template, *temp_dir, ctx.job.cookies_file,
                  ctx.job.ffmpeg, ctx.job.trim_range, ctx.job.subtitles});
    if (!process) return failed_before_start(app_error_message(process.error()));
    return run_download(ctx, std::move(*process));
  }();
  // The converter may be why it failed: one that stopped running with its file unchanged would
  // otherwise pass every later request unchecked.
  if (outcome.status == DownloadStatus::Failed && ctx.job.ffmpeg) state.ffmpeg_checks.forget(*ctx.job.ffmpeg);

  record_outcome(ctx.app, state, ctx.job, outcome);
}

}  // namespace

void run_job(shell::AppHandle app, std::shared_ptr<AppState> state, DownloadJob job, std::string output_template,
             std::size_t concurrency_limit) {
  auto ctx = std::make_shared<RunContext>(RunContext{std::move(app), std::move(state), std::move(job),
                                                     std::move(output_template)});
  // The continuation only starts a thread; a job that waits for its slot is nothing but this
  // entry in the wait list.
  ctx->state->jobs.slots.acquire(concurrency_limit, [ctx] {
    ctx->app.spawn([ctx] {
      run_with_slot(*ctx);
      ctx->state->jobs.slots.release();
    });
  });
}

std::expected<void, shell::ShellError> emit_download_progress(const shell::AppHandle& app,
                                                              const DownloadProgress& progress) {
  return app.emit("download-progress", write_download_progress(progress));
}

void emit_job_status(const shell::AppHandle& app, const DownloadJob& job, std::string_view status,
                     const std::optional<std::string>& path) {
  DownloadProgress payload;
  payload.id = job.id;
  payload.percent = 0;
  payload.status = std::string(status);
  payload.path = path;
  payload.title = job.title;
  payload.thumbnail = job.thumbnail;
  (void)emit_download_progress(app, payload);
}

std::filesystem::path job_temp_dir(const AppState& state, const std::string& job_id) {
  return state.db_path.parent_path() / "tmp" / path_from_utf8(job_id);
}

void finish_job(AppState& state, const DownloadJob& job) {
  remove_job_temp(job_temp_dir(state, job.id));
  release_job(state, job);
}

void release_job(AppState& state, const DownloadJob& job) {
  {
    std::lock_guard lock(state.jobs.active_keys_lock);
    release_active_job(state.jobs.active_keys, job.url, job.selection);
  }
  if (job.batch_id) remove_batch_job(state.jobs, *job.batch_id, job.id);
  {
    // The job can no longer consume a mark: drop it, so marks never outlive their jobs.
    std::lock_guard lock(state.jobs.cancelled_ids_lock);
    state.jobs.cancelled_ids.erase(job.id);
    state.jobs.live_ids.erase(job.id);
  }
}

}  // namespace marqen::downloads
