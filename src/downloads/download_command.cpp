#include "downloads/download_command.hpp"

#include "core/settings_validation.hpp"
#include "downloads/ytdlp_args.hpp"
#include "downloads/ytdlp_sidecar.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {

Result<platform::Process> build_download_command(const shell::AppHandle& app, const DownloadCommandInput& input) {
  auto cookies = checked_cookies_path(input.cookies_file, validate_cookie_file);
  if (!cookies) return std::unexpected(cookies.error());
  DownloadArgsInput args;
  args.url = input.url;
  args.folder = path_to_utf8(input.folder);
  args.selection = input.selection;
  args.output_template = input.output_template;
  args.temp_folder = path_to_utf8(input.temp_folder);
  args.cookies_path = std::move(*cookies);
  // Paths go out as path_to_utf8 gives them: POSIX bytes unchanged (a folder name that is not
  // UTF-8 still names the same folder), Windows names in UTF-8, which yt-dlp reads back.
  if (input.ffmpeg) args.ffmpeg = path_to_utf8(*input.ffmpeg);
  args.trim_range = input.trim_range;
  args.subtitles = input.subtitles;
  args.js_runtime = quickjs_runtime_arg(app);

  auto command = ytdlp_sidecar(app);
  if (!command) return std::unexpected(AppError::sidecar(command.error().message));
  extend_args(command->args, download_args(args));
  auto process = platform::Process::spawn(*command);
  if (!process) return std::unexpected(AppError::sidecar(io_error_text(process.error())));
  return std::move(*process);
}

}  // namespace marqen::downloads
