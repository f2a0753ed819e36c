// Interim start of the download run, replaced by the shared argument builder once it lands.
#include "downloads/download_process.hpp"

#include "platform/known_folders.hpp"
#include "util/text.hpp"

namespace marqen::downloads {

Result<platform::Process> start_download_process(const shell::AppHandle&, const DownloadJob& job,
                                                 const std::string& output_template,
                                                 const std::filesystem::path& temp_dir) {
  auto folder = platform::executable_folder();
  if (!folder) return std::unexpected(AppError::sidecar(folder.error()));
  platform::ProcessCommand command{*folder / "yt-dlp", {}, std::nullopt};
  auto& a = command.args;
  a = {"--encoding", "utf-8", "--no-playlist", "--retries", "3", "--fragment-retries", "5",
       "--concurrent-fragments", "5", "--http-chunk-size", "10M", "--newline", "--progress", "--progress-template",
       "download:download:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s", "--print",
       "after_move:filepath:%(filepath)s", "-P", "home:" + job.folder.string(), "-P", "temp:" + temp_dir.string(),
       "-o", output_template};
  if (job.ffmpeg) {
    a.insert(a.end(), {"--embed-metadata", "--embed-chapters"});
  }
  if (job.trim_range) a.insert(a.end(), {"--download-sections", "*" + *job.trim_range, "--force-keyframes-at-cuts"});
  if (job.subtitles) a.insert(a.end(), {"--write-subs", "--sub-langs", "vi,en,-live_chat", "--convert-subs", "srt"});
  a.insert(a.end(), {"-f", job.selection});
  const auto cookies = trim(job.cookies_file);
  if (!cookies.empty()) a.insert(a.end(), {"--cookies", std::string(cookies)});
  if (job.ffmpeg) a.insert(a.end(), {"--ffmpeg-location", job.ffmpeg->string()});
  a.insert(a.end(), {"--", job.url});
  auto process = platform::Process::spawn(command);
  if (!process) return std::unexpected(AppError::sidecar(io_error_text(process.error())));
  return std::move(*process);
}

}  // namespace marqen::downloads
