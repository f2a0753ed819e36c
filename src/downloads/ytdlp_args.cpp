/*
 * Builds the argument lists for the yt-dlp runs. A selection is looked up in a fixed preset table:
 * a match supplies that preset's format and extraction arguments, and any other text is passed
 * through as a format id. download_args lays out the fixed network and output flags first. It then
 * adds the optional runtime, ffmpeg, cut, subtitle, selection, cookies and ffmpeg-location parts,
 * and ends with "--" and the link.
 */
#include "downloads/ytdlp_args.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace marqen::downloads {
namespace {

struct Preset {
  std::string_view name;
  std::vector<std::string> args;
  bool audio;  // audio presets also embed the thumbnail when ffmpeg is there
};

// Built once, on the first call. find_preset returns pointers into this vector, and they stay
// valid for as long as the program runs.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> kPresets = {
      {"best", {"-f", "bestvideo*+bestaudio/best"}, false},
      {"4320p", resolution_format_args(4320), false},
      {"2160p", resolution_format_args(2160), false},
      {"1440p", resolution_format_args(1440), false},
      {"1080p", resolution_format_args(1080), false},
      {"720p", resolution_format_args(720), false},
      {"480p", resolution_format_args(480), false},
      {"m4a", {"-f", "bestaudio[ext=m4a]/bestaudio", "-x", "--audio-format", "m4a"}, true},
      {"mp3-128", {"-x", "--audio-format", "mp3", "--audio-quality", "128K"}, true},
      {"mp3-320", {"-x", "--audio-format", "mp3", "--audio-quality", "320K"}, true},
      {"flac", {"-x", "--audio-format", "flac"}, true},
  };
  return kPresets;
}

// Linear scan with a whole-text, case-sensitive match; returns nullptr when no preset has that
// name.
const Preset* find_preset(std::string_view selection) {
  for (const auto& p : presets())
    if (p.name == selection) return &p;
  return nullptr;
}

}  // namespace

bool is_preset_selection(std::string_view selection) { return find_preset(selection) != nullptr; }

// Used by the resolution presets: 1080 gives "res:1080".
std::vector<std::string> resolution_format_args(unsigned height) {
  return {"-f", "bv*+ba/b", "-S", "res:" + std::to_string(height)};
}

std::vector<std::string> selection_args(std::string_view selection) {
  if (const auto* p = find_preset(selection)) return p->args;
  // A non-preset selection such as "137+140" becomes "-f" "137+140".
  return {"-f", std::string(selection)};
}

void extend_args(std::vector<std::string>& args, std::vector<std::string> more) {
  // Takes `more` by value and moves its strings in, so callers can pass braced lists directly.
  args.insert(args.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Result<std::optional<std::string>> checked_cookies_path(std::string_view cookies_setting, const CookieCheck& check) {
  // A blank or all-white-space setting means no cookies. The check only ever sees the trimmed
  // path.
  const std::string path(trim(cookies_setting));
  if (path.empty()) return std::optional<std::string>{};
  if (auto ok = check(path); !ok) return std::unexpected(ok.error());
  return std::optional<std::string>(path);
}

std::vector<std::string> media_info_args(std::string_view url, bool collection,
                                         const std::optional<std::string>& cookies_path,
                                         const std::optional<std::string>& js_runtime) {
  // A collection is listed flat. A single link is given "--no-playlist" so that it is not expanded
  // into its playlist.
  std::vector<std::string> args = {"--dump-single-json", "--no-warnings", "--encoding", "utf-8",
                                   collection ? "--flat-playlist" : "--no-playlist"};
  if (cookies_path) extend_args(args, {"--cookies", *cookies_path});
  if (js_runtime) extend_args(args, {"--js-runtimes", *js_runtime});
  extend_args(args, {"--", std::string(url)});
  return args;
}

std::vector<std::string> download_args(const DownloadArgsInput& in) {
  // "--print" makes yt-dlp quiet, so "--progress" brings the progress lines back; the
  // template's first "download:" names the kind of progress and the second is printed.
  std::vector<std::string> args = {
      "--encoding", "utf-8", "--no-playlist", "--retries", "3", "--fragment-retries", "5",
      "--concurrent-fragments", "5", "--http-chunk-size", "10M", "--newline", "--progress",
      "--progress-template", std::string(kProgressTemplate), "--print", "after_move:filepath:%(filepath)s",
      "-P", "home:" + in.folder, "-P", "temp:" + in.temp_folder, "-o", in.output_template};
  if (in.js_runtime) extend_args(args, {"--js-runtimes", *in.js_runtime});
  // Metadata and chapters are embedded only when ffmpeg is known. The thumbnail is added only for
  // audio presets; a format-id selection finds no preset, so it never gets one.
  if (in.ffmpeg) {
    extend_args(args, {"--embed-metadata", "--embed-chapters"});
    if (const auto* p = find_preset(in.selection); p && p->audio) extend_args(args, {"--embed-thumbnail"});
  }
  // The range gets the "*" time-range prefix, so "0:05-1:00" becomes "*0:05-1:00", and cuts are
  // forced onto keyframes.
  if (in.trim_range) extend_args(args, {"--download-sections", "*" + *in.trim_range, "--force-keyframes-at-cuts"});
  if (in.subtitles) extend_args(args, {"--write-subs", "--sub-langs", "vi,en,-live_chat", "--convert-subs", "srt"});
  extend_args(args, selection_args(in.selection));
  if (in.cookies_path) extend_args(args, {"--cookies", *in.cookies_path});
  if (in.ffmpeg) extend_args(args, {"--ffmpeg-location", *in.ffmpeg});
  extend_args(args, {"--", in.url});
  return args;
}

}  // namespace marqen::downloads
