#pragma once
// ffmpeg provisioning: one working converter, in this order the copy kept in the data folder,
// the system's own (platform::system_program: the one on PATH on Linux, none on Windows), or
// the pinned build, fetched and kept, on first need and again whenever the kept copy no
// longer runs.
//
// Files, all in the folder "ffmpeg" of the data folder:
//   "ffmpeg" ("ffmpeg.exe" on Windows)   the installed converter, kept between runs
//   platform::archive_file_name()        the downloaded archive while installing
//                                        ("ffmpeg.archive" here, "ffmpeg.zip" on Windows)
//   "ffmpeg.part" ("ffmpeg.exe.part")    the found converter copied out, before its test
//   "extracting"                         the folder the archive is unpacked into
// Everything but the converter is removed at the end of every provisioning that started to
// download.
//
// The archive is code that the program runs, so it is accepted only when its SHA-256 is the
// one built into the program beside its address.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/state.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace marqen::downloads {

inline constexpr std::uint64_t kFfmpegArchiveLimit = 524'288'000;    // more is refused
inline constexpr std::uint64_t kFfmpegConverterLimit = 262'144'000;  // more is refused
inline constexpr std::chrono::milliseconds kFfmpegProgressInterval{200};

// Where the converter comes from.
struct FfmpegSource {
  std::string archive_url;
  std::string sha256;  // the archive's expected digest, hex
  std::optional<std::filesystem::path> ca_file;  // none: the system's certificate store
  std::chrono::seconds stall_limit{60};          // a download that receives nothing this long ends
  // The folders searched for the system's converter, in PATH's form; none: the process's PATH.
  std::optional<std::string> search_path;
};

// The build's settings (MARQEN_FFMPEG_URL, MARQEN_FFMPEG_SHA256).
FfmpegSource build_ffmpeg_source();

// The source the commands use: an FfmpegSource managed on the application when there is one
// (tests register their own server that way), else the build's.
FfmpegSource ffmpeg_source_for(const shell::AppHandle& app);

// Makes sure a working converter is installed and answers its path. One provisioning runs at
// a time (state.ffmpeg_lock); every failure is an AppError::Ffmpeg. A converter that passed
// its test in this process is not tested again while it is the same file
// (state.ffmpeg_checks). Blocks for the length of the download: call it from a task, never
// from the main thread.
Result<std::filesystem::path> provision_ffmpeg(const shell::AppHandle& app, AppState& state, const FfmpegSource& source);

// Command ensure_ffmpeg: the converter's path as a JSON text, or the failure reply.
// (Declared with the other commands in downloads/commands.hpp.)

// Runs the file with "-version": ok on exit code 0.
Status verify_ffmpeg_binary(const std::filesystem::path& file);

// The "ffmpeg-progress" payload, keys in order downloaded, total, status.
std::string ffmpeg_progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total, std::string_view status);
// Broadcasts "ffmpeg-progress"; a failure to emit is ignored.
void emit_ffmpeg_progress(const shell::AppHandle& app, std::uint64_t downloaded, std::optional<std::uint64_t> total,
                          std::string_view status);

// The first file in the folder's tree named like the converter (letters A-Z in any case),
// depth first in listing order. Links are neither followed nor taken.
std::optional<std::filesystem::path> find_ffmpeg_exe(const std::filesystem::path& folder);

}  // namespace marqen::downloads
