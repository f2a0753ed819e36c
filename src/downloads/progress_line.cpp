/*
 * Sorts yt-dlp's standard-output lines into a final path, a progress update or anything else, and
 * keeps a bounded tail of text. parse_output_line splits a "download:" line on '|' and reads its
 * first part with parse_decimal, which checks the whole text by hand before std::from_chars
 * converts it. append_output_tail trims from the front without splitting a UTF-8 character.
 */
#include "downloads/progress_line.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "util/text.hpp"

namespace marqen::downloads {
namespace {

// Only a is folded to lowercase, so b must already be lowercase ASCII for a match.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> optional_part(const std::vector<std::string_view>& parts, std::size_t i) {
  if (i >= parts.size()) return std::nullopt;
  const auto part = trim(parts[i]);
  // A trimmed "NA" counts as absent, the same as a missing part.
  if (part == "NA") return std::nullopt;
  return std::string(part);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (iequals(text, "inf") || iequals(text, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (iequals(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with at least one digit before the exponent
  std::size_t i = 0, mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // An empty text, a lone "." or "e5" has no mantissa digit and is rejected.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero, as a decimal reader rounds.
    const auto e = text.find_first_of("eE");
    // Example: "1e-400" has '-' right after 'e' and becomes 0.0, while "1e400" becomes infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

OutputLine parse_output_line(std::string_view text) {
  // Both prefixes are nine characters, so a shorter line can be neither, and "filepath:" is tested
  // first.
  if (text.size() < 9) return OtherLine{};
  if (starts_with(text, "filepath:")) return FinalPath{std::string(trim(text.substr(9)))};
  if (!starts_with(text, "download:")) return OtherLine{};

  const auto rest = trim(text.substr(9));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto bar = rest.find('|', start);
    if (bar == std::string_view::npos) {
      parts.push_back(rest.substr(start));
      break;
    }
    parts.push_back(rest.substr(start, bar - start));
    start = bar + 1;
  }

  // parts always holds at least one element, because the split loop pushes the text after the last
  // bar. Example: "42.5%|1.2MiB/s|00:10" gives percent 42.5, with speed and eta as texts.
  auto percent_text = trim(parts[0]);
  while (!percent_text.empty() && percent_text.back() == '%') percent_text.remove_suffix(1);
  const auto percent = parse_decimal(percent_text);
  if (!percent) return OtherLine{};
  return ProgressUpdate{*percent, optional_part(parts, 1), optional_part(parts, 2)};
}

void append_output_tail(std::string& tail, std::string_view text) {
  tail.append(text);
  if (tail.size() <= kOutputTailBytes) return;
  std::size_t cut = tail.size() - kOutputTailBytes;
  while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
  tail.erase(0, cut);
}

}  // namespace marqen::downloads
