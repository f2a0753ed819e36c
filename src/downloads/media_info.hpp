#pragma once
// The media-information run of yt-dlp with its retries on transient failures.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "downloads/companion_gate.hpp"
#include "downloads/ytdlp_metadata.hpp"
#include "core/state.hpp"
#include "platform/process.hpp"
#include "shell/app_handle.hpp"

namespace marqen::downloads {

inline constexpr int kMediaInfoAttempts = 3;
inline constexpr std::chrono::milliseconds kMediaInfoPause{2000};

// Texts in yt-dlp's error output that mark a failure worth another attempt (exact,
// case-sensitive substrings).
inline constexpr std::array<std::string_view, 5> kRetryMarkers = {
    "Unable to extract universal data for rehydration",
    "IP address is blocked",
    "Connection reset",
    "timed out",
    "HTTP Error 5",
};
bool is_transient_failure(std::string_view error_text);

// Waits between attempts; tests pass one that only records.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds duration);

// Runs `ytdlp` (the companion command, without arguments) with `args` up to three times: a
// failure whose error text holds a retry marker is tried again after a pause of 2 s. Exit code
// 0: the output is read as a collection or a single item (a reading error is final). A run
// that cannot be started is Sidecar at once; a failed run ends as Sidecar with its trimmed
// error text. Each run holds a pass of `gate`, the companion's, when one is given (tests that
// run a yt-dlp of their own give none).
Result<VideoInfo> fetch_video_info(const platform::ProcessCommand& ytdlp, const std::vector<std::string>& args,
                                   bool collection, const Pause& pause = sleep_pause, CompanionGate* gate = nullptr);

// The body of get_video_info once its arguments are read: settings, link check, single item or
// collection, argument list (with the cookies check), then the attempts with yt-dlp beside the
// program.
Result<VideoInfo> get_video_info(const shell::AppHandle& app, AppState& state, std::string_view url);

}  // namespace marqen::downloads
