/*
 * Restarts a finished download as a new job. retry_download reads the stored row under the
 * database lock and refuses statuses other than 2, 3 and 4. It then loads settings, provisions
 * ffmpeg when needed, and builds a DownloadJob with a fresh id from the row, falling back to
 * settings where the row holds nothing. retry_download_command reads the state and id arguments
 * and replies with the result.
 */
#include <mutex>

#include "core/args.hpp"
#include "core/history.hpp"
#include "core/reply.hpp"
#include "core/settings.hpp"
#include "core/state.hpp"
#include "downloads/commands.hpp"
#include "downloads/download_commands.hpp"
#include "downloads/ffmpeg.hpp"
#include "downloads/job_start.hpp"
#include "downloads/ytdlp_args.hpp"
#include "util/path_text.hpp"
#include "util/uuid.hpp"

namespace marqen::downloads {

// A row with no stored selection retries as "best".
std::string selection_or_best(const std::optional<std::string>& selection) { return selection ? *selection : "best"; }

Result<std::string> retry_download(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const std::string& id) {
  Result<std::optional<DownloadRecord>> read = std::optional<DownloadRecord>{};
  {
    std::lock_guard lock(state->db.mutex);
    read = get_download(state->db.connection, id);
  }
  if (!read) return std::unexpected(read.error());
  // An id with no row fails with AppError::not_running.
  if (!*read) return std::unexpected(AppError::not_running());
  const DownloadRecord& row = **read;
  if (row.status != 2 && row.status != 3 && row.status != 4) return std::unexpected(AppError::job("RETRY_NOT_ALLOWED"));

  auto settings = load_settings(app, state->db_path);
  if (!settings) return std::unexpected(settings.error());
  const auto selection = selection_or_best(row.selection);

  std::optional<std::filesystem::path> ffmpeg;
  // ffmpeg is provisioned only when a trim range, subtitles or a preset selection needs it;
  // otherwise job.ffmpeg stays empty.
  if (row.trim_range || row.subtitles || is_preset_selection(selection)) {
    auto path = provision_ffmpeg(app, *state, ffmpeg_source_for(app));
    if (!path) return std::unexpected(path.error());
    ffmpeg = std::move(*path);
  }

  DownloadJob job;
  job.size = row.size;
  // A new id rather than the row's, so the retry runs as a separate job.
  job.id = new_uuid_v4();
  job.title = row.name;
  job.url = row.url;
  // The row's folder wins, and settings supply a folder only for rows without one. The naming
  // template follows the same rule.
  job.folder = path_from_utf8(row.path ? *row.path : settings->folder);
  job.selection = selection;
  job.template_ = row.template_ ? *row.template_ : settings->naming_template;
  job.cookies_file = settings->cookies_file;
  job.thumbnail = row.thumbnail;
  job.ffmpeg = std::move(ffmpeg);
  job.trim_range = row.trim_range;
  job.subtitles = row.subtitles;
  return start_job(app, state, settings->concurrency, std::move(job));
}

void retry_download_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto id = required_text_arg(call, "id");
  if (!id) return reply_shell_error(call, id.error());
  send_reply(call.responder, reply_from_result(retry_download(call.app, *state, *id)));
}

}  // namespace marqen::downloads
