#pragma once
// Small media files made with ffmpeg at test time (ffmpeg's own test sources, so nothing is
// fetched): a colour-bar video with a sine tone, or either alone.
#include <expected>
#include <filesystem>
#include <string>

namespace marqen::testing {

struct MediaOptions {
  double seconds = 3;
  int width = 320;
  int height = 240;
  int frame_rate = 25;
  bool video = true;
  bool audio = true;
  // The container by file extension: "mp4" (H.264 + AAC), "webm" (VP9 + Opus), "m4a" (AAC),
  // "mp3", "mkv" (H.264 + AAC).
  std::string container = "mp4";
};

// Where ffmpeg is (searched in PATH), or an error text.
std::expected<std::filesystem::path, std::string> find_ffmpeg();

// Writes `folder`/`name` as described; the file's path, or ffmpeg's error output.
std::expected<std::filesystem::path, std::string> make_media(const std::filesystem::path& folder,
                                                             const std::string& name, const MediaOptions& options = {});

// The whole content of a file ("" when it cannot be read).
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace marqen::testing
