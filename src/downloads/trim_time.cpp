/*
 * Parses cut-range times into whole seconds and checks a start/end pair before the pair is handed
 * on as section text. parse_trim_time rejects any character other than digits and ":", splits on
 * ":" and reads one to three fields. trim_range_text runs it on both bounds and returns the bounds
 * joined as written, not their seconds.
 */
#include "downloads/trim_time.hpp"

#include <vector>

namespace marqen::downloads {
namespace {

AppError trim_invalid() { return AppError::job("TRIM_INVALID"); }

// Callers pass digits only, as checked before. Returns nullopt when the value would pass
// UINT64_MAX; the test is value*10+d > UINT64_MAX rearranged so that it cannot overflow itself.
std::optional<std::uint64_t> read_number(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Adds only when the sum fits; otherwise it returns false and leaves sum unchanged.
bool checked_add(std::uint64_t& sum, std::uint64_t a) {
  if (sum > UINT64_MAX - a) return false;
  sum += a;
  return true;
}

}  // namespace

Result<std::uint64_t> parse_trim_time(std::string_view text) {
  if (text.empty()) return std::unexpected(trim_invalid());
  for (char c : text)
    if (!(c == ':' || (c >= '0' && c <= '9'))) return std::unexpected(trim_invalid());

  // Empty pieces are kept, so ":5", "5:" and "1::2" are caught by the check below.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  for (auto p : parts)
    if (p.empty()) return std::unexpected(trim_invalid());

  // Minute and second fields take one or two digits and a value from 0 to 59, so "1:5" is 65
  // seconds but "1:60" and "1:005" fail.
  auto small = [](std::string_view p) -> std::optional<std::uint64_t> {
    if (p.size() > 2) return std::nullopt;
    auto v = read_number(p);
    if (!v || *v > 59) return std::nullopt;
    return v;
  };

  switch (parts.size()) {
    // A single field has no upper limit: "90" is 90 seconds.
    case 1: {
      auto v = read_number(parts[0]);
      if (!v) return std::unexpected(trim_invalid());
      return *v;
    }
    case 2: {
      auto m = small(parts[0]);
      auto s = small(parts[1]);
      if (!m || !s) return std::unexpected(trim_invalid());
      return *m * 60 + *s;
    }
    // Hours have no range of their own but are capped so h*3600 fits. "1:02:03" gives 3600+120+3 =
    // 3723.
    case 3: {
      auto h = read_number(parts[0]);
      auto m = small(parts[1]);
      auto s = small(parts[2]);
      if (!h || !m || !s || *h > UINT64_MAX / 3600) return std::unexpected(trim_invalid());
      std::uint64_t total = *h * 3600;
      if (!checked_add(total, *m * 60) || !checked_add(total, *s)) return std::unexpected(trim_invalid());
      return total;
    }
    default:
      return std::unexpected(trim_invalid());
  }
}

Result<std::optional<std::string>> trim_range_text(const std::optional<std::string>& start,
                                                   const std::optional<std::string>& end) {
  if (!start && !end) return std::optional<std::string>{};
  if (!start || !end) return std::unexpected(trim_invalid());
  auto from = parse_trim_time(*start);
  if (!from) return std::unexpected(from.error());
  auto to = parse_trim_time(*end);
  if (!to) return std::unexpected(to.error());
  // Equal bounds fail too. On success the texts are joined unchanged, so "0:05" and "1:00" give
  // "0:05-1:00".
  if (!(*from < *to)) return std::unexpected(trim_invalid());
  return std::optional<std::string>(*start + "-" + *end);
}

}  // namespace marqen::downloads
