#pragma once
// Cuts a companion's output stream into lines. A line is held only up to a cap: a program that
// writes without newlines must not grow the reader's memory without end.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace marqen::platform {

// Far above any line yt-dlp writes on the line streams (progress, "filepath:", errors); the
// one long output, the media information's JSON, is collected whole by run_to_completion.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

class OutputLines {
 public:
  using Emit = std::function<void(std::string)>;

  explicit OutputLines(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

  // Each line ends at "\n"; it is emitted without the "\n" and without a "\r" before it. Of a
  // longer line only the first `max_line` bytes are kept, and they are emitted when its "\n"
  // comes; the bytes between are dropped.
  void feed(std::string_view data, const Emit& emit);
  // The stream has ended: an unfinished line is emitted as it is (capped the same way).
  void finish(const Emit& emit);

 private:
  void end_line(const Emit& emit);

  std::size_t max_line_;
  std::string pending_;
  bool cut_ = false;  // bytes of the current line were dropped
};

}  // namespace marqen::platform
