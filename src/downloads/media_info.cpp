/*
 * Fetches a link's media details by running yt-dlp. get_video_info loads the settings, checks the
 * link, decides whether it is a collection, checks the cookies file and finds the yt-dlp command,
 * then fetch_video_info runs it. A run that exits non-zero is retried, up to kMediaInfoAttempts
 * times in all, only while its standard error holds a retry marker. get_video_info_command is the
 * shell entry: it reads the state and the "url" argument and answers with JSON.
 */
#include "downloads/media_info.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/args.hpp"
#include "core/settings.hpp"
#include "core/settings_validation.hpp"
#include "downloads/commands.hpp"
#include "downloads/link_rules.hpp"
#include "downloads/ytdlp_args.hpp"
#include "downloads/ytdlp_sidecar.hpp"
#include "util/text.hpp"

namespace marqen::downloads {

bool is_transient_failure(std::string_view error_text) {
  return std::any_of(kRetryMarkers.begin(), kRetryMarkers.end(),
                     [&](std::string_view marker) { return error_text.find(marker) != std::string_view::npos; });
}

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<VideoInfo> fetch_video_info(const platform::ProcessCommand& ytdlp, const std::vector<std::string>& args,
                                   bool collection, const Pause& pause, CompanionGate* gate) {
  platform::ProcessCommand command = ytdlp;
  command.args.insert(command.args.end(), args.begin(), args.end());
  std::string last_error;
  for (int attempt = 1; attempt <= kMediaInfoAttempts; ++attempt) {
    // The pause comes before every attempt after the first, never after the last one.
    if (attempt > 1) pause(kMediaInfoPause);
    auto output = [&] {
      // The gate, when given, is held only while yt-dlp runs, not during the pause or the parsing.
      std::optional<CompanionGate::Pass> pass;
      if (gate) pass.emplace(gate->enter());
      return platform::run_to_completion(command);
    }();
    // A run that cannot be started is reported at once and never retried.
    if (!output) return std::unexpected(AppError::sidecar(io_error_text(output.error())));
    // Exit code 0 ends the loop; the output is read as a collection or as a single item, as the
    // caller decided.
    if (output->exit_code == 0)
      return collection ? parse_collection(output->stdout_bytes) : parse_video_info(output->stdout_bytes);
    last_error = std::string(trim(utf8_lossy(output->stderr_bytes)));
    if (!is_transient_failure(last_error)) break;
  }
  // Carries the trimmed standard error of the last attempt made.
  return std::unexpected(AppError::sidecar(std::move(last_error)));
}

Result<VideoInfo> get_video_info(const shell::AppHandle& app, AppState& state, std::string_view url) {
  // The settings come first, so a settings failure is reported even for a bad link.
  auto settings = load_settings(app, state.db_path);
  if (!settings) return std::unexpected(settings.error());
  if (auto ok = check_url(url); !ok) return std::unexpected(ok.error());
  const bool collection = is_collection_url(url);
  auto cookies = checked_cookies_path(settings->cookies_file, validate_cookie_file);
  if (!cookies) return std::unexpected(cookies.error());
  const auto args = media_info_args(url, collection, *cookies, quickjs_runtime_arg(app));
  auto ytdlp = ytdlp_sidecar(app);
  if (!ytdlp) return std::unexpected(AppError::sidecar(ytdlp.error().message));
  return fetch_video_info(*ytdlp, args, collection, sleep_pause, &state.ytdlp_gate);
}

void get_video_info_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto url = required_text_arg(call, "url");
  if (!url) return reply_shell_error(call, url.error());
  auto info = get_video_info(call.app, **state, *url);
  if (info) call.responder.resolve_json_text(dump_json(video_info_json(*info)));
  else call.responder.reject_json_text(app_error_reply(info.error()));
}

}  // namespace marqen::downloads
