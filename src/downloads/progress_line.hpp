#pragma once
// Reading yt-dlp's standard output while a download runs, and the bounded tail of its error
// output.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace marqen::downloads {

inline constexpr std::size_t kOutputTailBytes = 4096;

struct ProgressUpdate {
  double percent;
  std::optional<std::string> speed;
  std::optional<std::string> eta;
};
struct FinalPath {
  std::string path;
};
struct OtherLine {};
using OutputLine = std::variant<ProgressUpdate, FinalPath, OtherLine>;

// One standard-output line, already decoded as UTF-8: "filepath:" names the final file,
// "download:" carries percent|speed|eta; anything else (or a percent that is no number) is
// ignored.
OutputLine parse_output_line(std::string_view text);

// The decimal floating-point forms yt-dlp's percent can take (sign, digits with an optional
// point and exponent, inf, infinity, nan), the whole text or nothing.
std::optional<double> parse_decimal(std::string_view text);

// Appends and keeps only the last kOutputTailBytes bytes, starting at a whole character.
void append_output_tail(std::string& tail, std::string_view text);

}  // namespace marqen::downloads
