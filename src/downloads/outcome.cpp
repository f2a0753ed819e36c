#include "downloads/outcome.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/settings.hpp"
#include "core/state.hpp"
#include "downloads/job_runner.hpp"
#include "downloads/job_temp.hpp"
#include "downloads/progress.hpp"
#include "downloads/steps.hpp"
#include "platform/file_system.hpp"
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

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A needle of digits counts only as a number of its own: the "404" of an HTTP status, not the
// one inside a job folder's id ("…/tmp/9c4af30b-…-823c0fe40495/…").
bool contains_marker(std::string_view haystack, std::string_view needle) {
  if (needle.find_first_not_of("0123456789") != std::string_view::npos) return contains(haystack, needle);
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) {
    const bool own_start = at == 0 || !ascii_alnum(haystack[at - 1]);
    const bool own_end = at + needle.size() == haystack.size() || !ascii_alnum(haystack[at + needle.size()]);
    if (own_start && own_end) return true;
  }
  return false;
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

std::optional<std::int64_t> file_size_of(const std::filesystem::path& path) {
  const auto size = platform::file_size(path);
  if (!size) return std::nullopt;
  return static_cast<std::int64_t>(*size);
}

// A folder in one form: "." and ".." resolved, no separator at its end.
std::filesystem::path folder_form(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

}  // namespace

FinalFile final_file_of(const std::filesystem::path& job_folder, const std::string& final_path) {
  FinalFile file;
  file.path = final_path;
  auto p = path_from_utf8(final_path);
  // yt-dlp names a file of a relative folder relative to its working folder, which is this
  // program's own.
  std::error_code ec;
  if (!p.empty() && p.is_relative()) {
    auto absolute = std::filesystem::absolute(p, ec);
    if (!ec) p = absolute.lexically_normal();
    file.path = path_display(p);
  }
  if (p.has_filename()) {
    // yt-dlp reads "~", variables and blanks at the ends of the folder itself, and on Windows a
    // name's trailing dot or blank becomes "#": where the file went is what the row names.
    const auto folder = folder_form(p.parent_path());
    if (!job_folder.is_absolute() || folder_form(job_folder) != folder) file.folder = path_display(folder);
  }
  file.name = file_name_of(final_path);
  file.size = file_size_of(p);
  return file;
}

std::string_view classify_error(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& marker : kMarkers) {
    for (auto needle : marker.any_of)
      if (contains_marker(folded, needle)) return marker.code;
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
                             const FinalFile& file) {
  auto stmt = connection.prepare(
      "UPDATE downloads SET status=?2,file_name=COALESCE(?3,file_name),size=COALESCE(?4,size),error_code=?5,"
      "error_message=?6,updated_at=?7,path=COALESCE(?8,path) WHERE id=?1 AND status=0");
  if (!stmt) return std::unexpected(stmt.error());
  Status bound = run_steps(
      [&] { return stmt->bind_text(1, job.id); },
      [&] { return stmt->bind_int64(2, static_cast<std::int64_t>(outcome.status)); },
      [&] { return stmt->bind_optional_text(3, file.name); }, [&] { return stmt->bind_optional_int64(4, file.size); },
      [&] { return stmt->bind_optional_text(5, outcome.error_code); },
      [&] { return stmt->bind_optional_text(6, outcome.error_message); },
      [&] { return stmt->bind_text(7, rfc3339_now()); }, [&] { return stmt->bind_optional_text(8, file.folder); });
  if (!bound) return std::unexpected(bound.error());
  if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  return connection.changes() == 1;
}

}  // namespace

void record_outcome(const shell::AppHandle& app, AppState& state, const DownloadJob& job, const JobOutcome& outcome) {
  FinalFile file;
  if (outcome.final_path) file = final_file_of(job.folder, *outcome.final_path);
  // Before the row: a job that failed because its volume is full would otherwise find the
  // database's volume still full of its own partial files.
  remove_job_temp(job_temp_dir(state, job.id));

  Result<bool> changed = false;
  {
    std::lock_guard lock(state.db.mutex);
    if (outcome.status == DownloadStatus::Cancelled)
      changed = cancel_pending_download(state.db.connection, job.id);
    else
      changed = write_final_row(state.db.connection, job, outcome, file);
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
    event.file_name = file.name;
    if (outcome.final_path) event.path = file.path;
    event.error_code = outcome.error_code;
    event.title = job.title;
    event.thumbnail = job.thumbnail;
    (void)emit_download_progress(app, event);

    const auto language = stored_language(state);
    if (auto body = notification_body(language, outcome.status, file.name, job.title))
      app.host().notify(std::string(kNotificationTitle), std::move(*body));
  }

  // The temporary folders went first.
  release_job(state, job);
}

}  // namespace marqen::downloads
