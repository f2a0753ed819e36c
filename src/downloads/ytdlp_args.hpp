#pragma once
// The yt-dlp argument lists, as pure functions: the media-information run, the download run
// and the selection vocabulary (eleven presets; any other selection is one format id).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marqen::downloads {

// True exactly for the eleven presets ("best", "4320p" ... "480p", "m4a", "mp3-128",
// "mp3-320", "flac"), compared whole and case-sensitively. Presets need ffmpeg.
bool is_preset_selection(std::string_view selection);

// "-f" "bv*+ba/b" "-S" "res:<height>".
std::vector<std::string> resolution_format_args(unsigned height);

// What a selection asks of yt-dlp: a preset's arguments, or "-f" and the text unchanged.
std::vector<std::string> selection_args(std::string_view selection);

// Appends `more` to `args`, in order.
void extend_args(std::vector<std::string>& args, std::vector<std::string> more);

// The cookies file of the settings, trimmed: nothing when it is blank, else the trimmed path
// once `check` (the cookies-file check) accepts it; the check's error otherwise.
using CookieCheck = std::function<Status(std::string_view path)>;
Result<std::optional<std::string>> checked_cookies_path(std::string_view cookies_setting, const CookieCheck& check);

// The media-information run: one JSON document on standard output. `cookies_path` is already
// checked; `js_runtime` is the QuickJS argument when qjs is present. The link comes last,
// after "--", so that a link beginning with "-" is never read as an option.
std::vector<std::string> media_info_args(std::string_view url, bool collection,
                                         const std::optional<std::string>& cookies_path,
                                         const std::optional<std::string>& js_runtime);

struct DownloadArgsInput {
  std::string url;
  std::string folder;           // the download folder, as text
  std::string selection;
  std::string output_template;  // the naming template
  std::string temp_folder;      // the job's temporary folder, as text
  std::optional<std::string> cookies_path;  // already trimmed and checked
  std::optional<std::string> ffmpeg;        // the ffmpeg executable, as text
  std::optional<std::string> trim_range;    // "start-end" as the request gave them
  bool subtitles = false;
  std::optional<std::string> js_runtime;
};

// The progress lines this list makes yt-dlp print: "download:" then percent|speed|eta.
inline constexpr std::string_view kProgressTemplate =
    "download:download:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s";

// The download run: progress lines on standard output, one "filepath:" line with the final
// path, partial files only in the temporary folder.
std::vector<std::string> download_args(const DownloadArgsInput& input);

}  // namespace marqen::downloads
