/*
 * Turns a request into a queued job in a fixed order: claim the (url, selection) pair, check free
 * space when a size is known, insert the row with status 5, record the id as live, send "queued",
 * then hand the job to run_job. The pair is claimed first, so a second identical request fails
 * before any disk or database work. Every failure after that gives the pair back through
 * release_pair, and nothing else has been recorded by then.
 */
#include "downloads/job_start.hpp"

#include <mutex>

#include "core/state.hpp"
#include "downloads/job_runner.hpp"
#include "platform/free_space.hpp"
#include "downloads/steps.hpp"
#include "util/path_text.hpp"
#include "util/time.hpp"

namespace marqen::downloads {
namespace {

// Undoes only the pair claim. It is used on failures before the job is live, so there is no batch
// entry or cancel mark to drop, as release_job does.
void release_pair(JobRegistry& jobs, const DownloadJob& job) {
  std::lock_guard lock(jobs.active_keys_lock);
  release_active_job(jobs.active_keys, job.url, job.selection);
}

Status insert_queued_row(db::Connection& connection, const DownloadJob& job, const std::string& tmpl) {
  auto stmt = connection.prepare(
      "INSERT INTO downloads(id,name,thumbnail,url,path,status,created_at,updated_at,selection,template,trim_range,"
      "subtitles) VALUES(?1,?2,?3,?4,?5,5,?6,?6,?7,?8,?9,?10)");
  if (!stmt) return std::unexpected(stmt.error());
  return run_steps([&] { return stmt->bind_text(1, job.id); }, [&] { return stmt->bind_text(2, job.title); },
                   [&] { return stmt->bind_optional_text(3, job.thumbnail); },
                   [&] { return stmt->bind_text(4, job.url); },
                   [&] { return stmt->bind_text(5, path_display(job.folder)); },
                   [&] { return stmt->bind_text(6, rfc3339_now()); },
                   [&] { return stmt->bind_text(7, job.selection); }, [&] { return stmt->bind_text(8, tmpl); },
                   [&] { return stmt->bind_optional_text(9, job.trim_range); },
                   [&] { return stmt->bind_int64(10, job.subtitles ? 1 : 0); }, [&] { return stmt->run(); });
}

}  // namespace

// Example: "%(title)s.%(ext)s" becomes "%(title)s [%(id)s].%(ext)s", with the id inserted before
// the last ".%(ext)s". "%(title)s", which has no extension part, becomes "%(title)s
// [%(id)s].%(ext)s". A template that already names %(id)s is kept as it is.
std::string output_template(std::string_view naming_template) {
  std::string t(naming_template);
  if (t.find("%(id)s") != std::string::npos) return t;
  const auto ext = t.rfind(".%(ext)s");
  if (ext != std::string::npos) return t.insert(ext, " [%(id)s]");
  return t + " [%(id)s].%(ext)s";
}

Result<std::string> start_job(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                              std::size_t concurrency, DownloadJob job) {
  JobRegistry& jobs = state->jobs;
  auto tmpl = output_template(job.template_);

  {
    std::lock_guard lock(jobs.active_keys_lock);
    // A pair already present makes the emplace fail, and the request is refused without touching
    // the job that holds the pair.
    if (!jobs.active_keys.emplace(job.url, job.selection).second) return std::unexpected(AppError::job("DUPLICATE_ACTIVE"));
  }

  if (job.size && *job.size > 0) {
    auto free = platform::available_bytes(job.folder);
    if (!free) {
      release_pair(jobs, job);
      return std::unexpected(AppError::job("DISK_FULL: " + io_error_text(free.error())));
    }
    if (*free < static_cast<std::uint64_t>(*job.size) + kFreeSpaceMargin) {
      release_pair(jobs, job);
      return std::unexpected(AppError::job("DISK_FULL"));
    }
  }

  Status inserted;
  {
    std::lock_guard lock(state->db.mutex);
    inserted = insert_queued_row(state->db.connection, job, tmpl);
  }
  if (!inserted) {
    release_pair(jobs, job);
    return std::unexpected(inserted.error());
  }
  {
    std::lock_guard lock(jobs.cancelled_ids_lock);
    jobs.live_ids.insert(job.id);
  }

  emit_job_status(app, job, "queued", std::nullopt);

  const std::string id = job.id;
  run_job(app, state, std::move(job), std::move(tmpl), concurrency == 0 ? 1 : concurrency);
  return id;
}

}  // namespace marqen::downloads
