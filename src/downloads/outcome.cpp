#include "downloads/outcome.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/settings.hpp"
#include "core/state.hpp"
#include "downloads/job_runner.hpp"
#include "downloads/progress.hpp"
#include "downloads/steps.hpp"
#include "util/path_text.hpp"
#include "util/time.hpp"

namespace marqen::downloads {
namespace {

struct Marker {
  std::string_view code;
  std::initializer_list<std::string_view> any_of;
};

// Checked in this order; the first hit decides.
const Marker kMarkers[] = {
    {"CANCELLED", {"cancelled", "canceled", "interrupted by user"}},
    {"DISK_FULL", {"no space left", "disk full"}},
    {"PRIVATE", {"private video", "login required", "sign in"}},
    {"GEO_BLOCKED", {"not available in your country"}},  // and "geo" with "blocked", below
    {"UNSUPPORTED_URL", {"unsupported url"}},
    {"NOT_FOUND", {"video unavailable", "not found", "404"}},
    {"NETWORK", {"network", "timed out", "connection", "unable to download"}},
};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The stored "language" through the shared connection; "vi" when missing or unreadable.
std::string stored_language(AppState& state) {
  std::lock_guard lock(state.db.mutex);
  auto language = get_setting(state.db.connection, "language");
  if (!language || !*language) return "vi";
  return **language;
}

// yt-dlp prints the final path in UTF-8 ("--encoding utf-8") and in the system's own form: on
// Windows a backslash separates as well as "/".
std::optional<std::string> file_name_of(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == std::filesystem::path::preferred_separator)) p.remove_suffix(1);
  const auto name = path_to_utf8(path_from_utf8(p).filename());
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name;
}

std::optional<std::int64_t> file_size_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_from_utf8(path), ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

}  // namespace

std::string_view classify_error(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& marker : kMarkers) {
    for (auto needle : marker.any_of)
      if (contains(folded, needle)) return marker.code;
    if (marker.code == "GEO_BLOCKED" && contains(folded, "geo") && contains(folded, "blocked")) return marker.code;
  }
  return "GENERIC";
}

std::string_view status_word(DownloadStatus status) {
  switch (status) {
    case DownloadStatus::Running: return "downloading";
    case DownloadStatus::Completed: return "completed";
    case DownloadStatus::Failed: return "failed";
    case DownloadStatus::Cancelled: return "cancelled";
    case DownloadStatus::Queued: return "queued";
    case DownloadStatus::Interrupted: break;
  }
  return {};
}

std::optional<std::string> notification_body(std::string_view language, DownloadStatus status,
                                             const std::optional<std::string>& file_name, std::string_view title) {
  const bool english = language == "en";
  if (status == DownloadStatus::Completed)
    return std::string(english ? "Download finished:" : "Tải xong:") + " " + (file_name ? *file_name : std::string(title));
  if (status == DownloadStatus::Failed)
    return std::string(english ? "Download failed:" : "Tải thất bại:") + " " + std::string(title);
  return std::nullopt;
}

Result<bool> cancel_pending_download(db::Connection& connection, const std::string& id) {
  auto stmt = connection.prepare(
      "UPDATE downloads SET status=3,error_code='CANCELLED',error_message='Đã hủy',updated_at=?2 WHERE id=?1 AND "
      "status IN (0,5)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->bind_text(1, id); !r) return std::unexpected(r.error());
  if (auto r = stmt->bind_text(2, rfc3339_now()); !r) return std::unexpected(r.error());
  if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  return connection.changes() == 1;
}

namespace {

Result<bool> write_final_row(db::Connection& connection, const DownloadJob& job, const JobOutcome& outcome,
                             const std::optional<std::string>& file_name, std::optional<std::int64_t> size) {
  auto stmt = connection.prepare(
      "UPDATE downloads SET status=?2,file_name=COALESCE(?3,file_name),size=COALESCE(?4,size),error_code=?5,"
      "error_message=?6,updated_at=?7 WHERE id=?1 AND status=0");
  if (!stmt) return std::unexpected(stmt.error());
  Status bound = run_steps(
      [&] { return stmt->bind_text(1, job.id); },
      [&] { return stmt->bind_int64(2, static_cast<std::int64_t>(outcome.status)); },
      [&] { return stmt->bind_optional_text(3, file_name); }, [&] { return stmt->bind_optional_int64(4, size); },
      [&] { return stmt->bind_optional_text(5, outcome.error_code); },
      [&] { return stmt->bind_optional_text(6, outcome.error_message); },
      [&] { return stmt->bind_text(7, rfc3339_now()); });
  if (!bound) return std::unexpected(bound.error());
  if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  return connection.changes() == 1;
}

}  // namespace

void record_outcome(const shell::AppHandle& app, AppState& state, const DownloadJob& job, const JobOutcome& outcome) {
  std::optional<std::string> file_name;
  std::optional<std::int64_t> size;
  if (outcome.final_path) {
    file_name = file_name_of(*outcome.final_path);
    size = file_size_of(*outcome.final_path);
  }

  Result<bool> changed = false;
  {
    std::lock_guard lock(state.db.mutex);
    if (outcome.status == DownloadStatus::Cancelled)
      changed = cancel_pending_download(state.db.connection, job.id);
    else
      changed = write_final_row(state.db.connection, job, outcome, file_name, size);
  }
  if (!changed) {
    std::fprintf(stderr, "Không thể ghi trạng thái terminal cho %s: %s\n", job.id.c_str(),
                 app_error_message(changed.error()).c_str());
    changed = false;
  }

  if (*changed) {
    DownloadProgress event;
    event.id = job.id;
    event.percent = outcome.status == DownloadStatus::Completed ? 100.0 : 0.0;
    event.status = std::string(status_word(outcome.status));
    event.file_name = file_name;
    event.path = outcome.final_path;
    event.error_code = outcome.error_code;
    event.title = job.title;
    event.thumbnail = job.thumbnail;
    (void)emit_download_progress(app, event);

    const auto language = stored_language(state);
    if (auto body = notification_body(language, outcome.status, file_name, job.title))
      app.host().notify(std::string(kNotificationTitle), std::move(*body));
  }

  finish_job(state, job);
}

}  // namespace marqen::downloads
