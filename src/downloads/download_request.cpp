/*
 * Handles the download_video command. It validates the URL and trim range, loads settings and
 * provisions ffmpeg only when the job needs it. It then settles the folder, asking the user when
 * the settings say so, and queues a DownloadJob through start_job. The command wrapper reads the
 * state and the "request" argument and replies with the new job's id or the error.
 */
#include <system_error>

#include "core/args.hpp"
#include "core/paths.hpp"
#include "core/pickers.hpp"
#include "core/reply.hpp"
#include "core/settings.hpp"
#include "core/state.hpp"
#include "downloads/commands.hpp"
#include "downloads/download_commands.hpp"
#include "downloads/ffmpeg.hpp"
#include "downloads/job_start.hpp"
#include "downloads/link_rules.hpp"
#include "downloads/trim_time.hpp"
#include "downloads/ytdlp_args.hpp"
#include "util/path_text.hpp"
#include "util/uuid.hpp"

namespace marqen::downloads {
namespace {

// The user's folder for this download: the picked one, unchanged. The prompt opens in the
// folder the download would otherwise go to.
Result<std::filesystem::path> ask_download_folder(const shell::AppHandle& app, const std::filesystem::path& start) {
  // An error from the blocking pick and a cancelled pick (an empty optional) both end the request
  // as Open errors.
  auto picked = join_blocking_pick([&] { return app.host().pick_folder(start); });
  if (!picked) return std::unexpected(AppError::open(picked.error()));
  if (!*picked) return std::unexpected(AppError::open("Đã hủy chọn thư mục."));
  return **picked;
}

}  // namespace

Result<std::string> download_video(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const DownloadRequest& request) {
  if (auto ok = check_url(request.url); !ok) return std::unexpected(ok.error());
  auto range = trim_range_text(request.trim_start, request.trim_end);
  if (!range) return std::unexpected(range.error());
  auto settings = load_settings(app, state->db_path);
  if (!settings) return std::unexpected(settings.error());

  std::optional<std::filesystem::path> ffmpeg;
  // ffmpeg is provisioned only for a trim range, subtitles or a preset selection; otherwise the
  // job carries no converter path.
  if (*range || request.subtitles || is_preset_selection(request.selection)) {
    // Provisioning can block for a whole download of the converter, and its failure ends the
    // request before any folder is touched.
    auto path = provision_ffmpeg(app, *state, ffmpeg_source_for(app));
    if (!path) return std::unexpected(path.error());
    ffmpeg = std::move(*path);
  }

  std::filesystem::path folder = path_from_utf8(settings->folder);
  // The picker opens in the settings folder, and a cancel aborts the request with that folder left
  // as it was.
  if (settings->ask_when_download) {
    auto picked = ask_download_folder(app, folder);
    if (!picked) return std::unexpected(picked.error());
    folder = std::move(*picked);
  }
  // The folder is created only after any pick, so a cancelled prompt creates nothing.
  if (auto made = create_download_folder(folder); !made) return std::unexpected(made.error());

  DownloadJob job;
  job.size = request.size;
  // Each job gets a fresh v4 UUID; this is the id the command answers.
  job.id = new_uuid_v4();
  job.title = request.title;
  job.url = request.url;
  job.folder = std::move(folder);
  job.selection = request.selection;
  job.template_ = settings->naming_template;
  job.cookies_file = settings->cookies_file;
  job.thumbnail = request.thumbnail;
  job.ffmpeg = std::move(ffmpeg);
  job.trim_range = std::move(*range);
  job.subtitles = request.subtitles;
  // The concurrency read by this same settings load goes to start_job along with the job.
  return start_job(app, state, settings->concurrency, std::move(job));
}

void download_video_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto raw = json_arg(call, "request");
  if (!raw) return reply_shell_error(call, raw.error());
  // A request that is present but null is refused with a missing-key argument error instead of
  // being read.
  if ((*raw)->is_null())
    return reply_shell_error(call, record_arg_error(call, "request", "command download_video missing required key request"));
  auto request = read_download_request(**raw);
  if (!request) return reply_shell_error(call, record_arg_error(call, "request", request.error()));
  send_reply(call.responder, reply_from_result(download_video(call.app, *state, *request)));
}

}  // namespace marqen::downloads
