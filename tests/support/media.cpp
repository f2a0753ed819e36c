/*
 * Builds small test media by running ffmpeg on its built-in lavfi sources. find_ffmpeg walks PATH
 * for a regular file named ffmpeg. make_media turns MediaOptions into an ffmpeg command line
 * (inputs, then codecs chosen by container, then the output path), runs it to completion and
 * returns the output path or an error text. read_file_bytes loads a file whole.
 */
#include "support/media.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/process.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

// Uses the stream's default formatting, so 3 becomes "3" and 1.5 becomes "1.5" in the duration
// option.
std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

std::expected<std::filesystem::path, std::string> find_ffmpeg() {
  const char* path = std::getenv("PATH");
  // Without PATH, only these two folders are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const auto colon = dirs.find(':', start);
    // Each piece between colons is one folder; an empty piece, as in "a::b", is skipped rather
    // than taken as the current folder.
    const std::filesystem::path dir = path_from_utf8(dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    std::error_code ec;
    // The error_code form keeps an unreadable folder from throwing; that folder simply does not
    // match.
    if (!dir.empty() && std::filesystem::is_regular_file(dir / "ffmpeg", ec)) return dir / "ffmpeg";
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::unexpected("ffmpeg not found in PATH");
}

std::expected<std::filesystem::path, std::string> make_media(const std::filesystem::path& folder,
                                                             const std::string& name, const MediaOptions& options) {
  auto ffmpeg = find_ffmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  const std::string d = number(options.seconds);
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
  // m4a and mp3 carry no video, so options.video is ignored for them.
  const bool audio_only = options.container == "m4a" || options.container == "mp3";
  const bool video = options.video && !audio_only;
  if (video)
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "testsrc=duration=" + d + ":size=" + std::to_string(options.width) + "x" +
                                 std::to_string(options.height) + ":rate=" + std::to_string(options.frame_rate)});
  // The tone has the same duration as the video, so both streams end together.
  if (options.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d});
  if (video) {
    if (options.container == "webm")
      args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"});
    else
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }
  if (options.audio) {
    if (options.container == "webm") args.insert(args.end(), {"-c:a", "libopus"});
    else if (options.container == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame"});
    else args.insert(args.end(), {"-c:a", "aac"});
  }
  // faststart moves the index to the front of the file.
  if (options.container == "mp4" || options.container == "m4a") args.insert(args.end(), {"-movflags", "+faststart"});
  const auto out = folder / path_from_utf8(name);
  args.push_back(path_to_utf8(out));
  auto result = platform::run_to_completion({*ffmpeg, args, std::nullopt});
  if (!result) return std::unexpected(result.error().message);
  // A nonzero exit returns ffmpeg's stderr, which holds only errors because the loglevel is error.
  if (result->exit_code != 0) return std::unexpected("ffmpeg failed: " + result->stderr_bytes);
  return out;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace marqen::testing
