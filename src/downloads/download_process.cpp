/*
 * Builds yt-dlp's download argument list from a DownloadJob and starts the process. The cookies
 * file is checked first, the job's fields are copied into DownloadArgsInput, then the companion
 * yt-dlp is found and spawned.
 */
#include "downloads/download_process.hpp"

#include "core/settings_validation.hpp"
#include "downloads/ytdlp_args.hpp"
#include "downloads/ytdlp_sidecar.hpp"
#include "util/text.hpp"

namespace marqen::downloads {

Result<platform::Process> build_download_command(const shell::AppHandle& app, const DownloadJob& job,
                                                 const std::string& output_template,
                                                 const std::filesystem::path& temp_dir) {
  // A cookies failure returns before any command is formed, so nothing is started.
  auto cookies = checked_cookies_path(job.cookies_file, [](std::string_view path) { return validate_cookie_file(path); });
  if (!cookies) return std::unexpected(cookies.error());

  DownloadArgsInput input;
  input.url = job.url;
  input.folder = utf8_lossy(job.folder.string());
  input.selection = job.selection;
  input.output_template = output_template;
  input.temp_folder = utf8_lossy(temp_dir.string());
  input.cookies_path = std::move(*cookies);
  input.ffmpeg = job.ffmpeg;
  input.trim_range = job.trim_range;
  input.subtitles = job.subtitles;
  input.js_runtime = quickjs_runtime_arg(app);

  auto command = ytdlp_sidecar(app);
  // A yt-dlp that cannot be found and a spawn that fails both become Sidecar errors carrying the
  // underlying text.
  if (!command) return std::unexpected(AppError::sidecar(command.error().message));
  // Assignment replaces whatever arguments the sidecar command came with; the download list is the
  // whole argument list.
  command->args = download_args(input);
  auto process = platform::Process::spawn(*command);
  if (!process) return std::unexpected(AppError::sidecar(io_error_text(process.error())));
  return std::move(*process);
}

}  // namespace marqen::downloads
