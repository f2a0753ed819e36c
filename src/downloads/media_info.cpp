#include "downloads/media_info.hpp"

#include <algorithm>
#include <thread>

#include "downloads/commands.hpp"
#include "util/text.hpp"

namespace marqen::downloads {

bool is_transient_failure(std::string_view error_text) {
  return std::any_of(kRetryMarkers.begin(), kRetryMarkers.end(),
                     [&](std::string_view marker) { return error_text.find(marker) != std::string_view::npos; });
}

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<VideoInfo> fetch_video_info(const platform::ProcessCommand& ytdlp, const std::vector<std::string>& args,
                                   bool collection, const Pause& pause) {
  platform::ProcessCommand command = ytdlp;
  command.args.insert(command.args.end(), args.begin(), args.end());
  std::string last_error;
  for (int attempt = 1; attempt <= kMediaInfoAttempts; ++attempt) {
    if (attempt > 1) pause(kMediaInfoPause);
    auto output = platform::run_to_completion(command);
    if (!output) return std::unexpected(AppError::sidecar(io_error_text(output.error())));
    if (output->exit_code == 0)
      return collection ? parse_collection(output->stdout_bytes) : parse_video_info(output->stdout_bytes);
    last_error = std::string(trim(utf8_lossy(output->stderr_bytes)));
    if (!is_transient_failure(last_error)) break;
  }
  return std::unexpected(AppError::sidecar(std::move(last_error)));
}

void get_video_info_command(shell::Invoke call) { call.responder.reject(Json("get_video_info_command is not built yet")); }

}  // namespace marqen::downloads
