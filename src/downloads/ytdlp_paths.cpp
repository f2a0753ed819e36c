/*
 * Reproduces yt-dlp's own reading of the download folder, so the program knows where the files
 * land. ytdlp_folder_text trims the text, expands a leading "~", then substitutes variables. The
 * order matters because substituted values are not scanned again: a "~" or "$" that comes from a
 * variable's value stays literal. ytdlp_home_folder applies these steps with the running
 * platform's rules and the real environment, then makes the result absolute.
 */
#include "downloads/ytdlp_paths.hpp"

#include <system_error>

#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen::downloads {
namespace {

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// With HOME set to "/home/u/", "~/Videos" gives "/home/u/Videos". "~user/x", and any text when the
// home variable is unset, come back unchanged.
std::string expand_user(const std::string& text, const PathReading& reading) {
  const auto separator = [&](char c) { return c == '/' || (reading.windows && c == '\\'); };
  if (!text.starts_with('~')) return text;
  if (text.size() > 1 && !separator(text[1])) return text;
  auto home = reading.variable(reading.windows ? "USERPROFILE" : "HOME");
  if (!home) return text;
  // posixpath drops the home folder's trailing "/"; ntpath keeps its trailing backslash.
  if (!reading.windows)
    while (home->size() > 1 && home->back() == '/') home->pop_back();
  return *home + text.substr(1);
}

std::string expand_vars(const std::string& text, const PathReading& reading) {
  std::string r;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (reading.windows && c == '%') {
      // An unclosed "%" copies the rest of the text verbatim. An unset name keeps "%NAME%" exactly
      // as written.
      const auto close = text.find('%', i + 1);
      if (close == std::string::npos) {
        r += text.substr(i);
        break;
      }
      const std::string name = text.substr(i + 1, close - i - 1);
      const auto value = name.empty() ? std::optional<std::string>("%") : reading.variable(name);
      r += value ? *value : text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '$' && reading.windows && i + 1 < text.size() && text[i + 1] == '$') {
      r += '$';
      i += 2;
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{' && text.find('}', i) != std::string::npos) {
      const auto close = text.find('}', i);
      const auto value = reading.variable(text.substr(i + 2, close - i - 2));
      r += value ? *value : text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '$' && i + 1 < text.size() && name_char(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && name_char(text[end])) ++end;
      const auto value = reading.variable(text.substr(i + 1, end - i - 1));
      r += value ? *value : text.substr(i, end - i);
      i = end;
    } else {
      r += c;
      ++i;
    }
  }
  return r;
}

}  // namespace

std::string ytdlp_folder_text(std::string_view folder, const PathReading& reading) {
  return expand_vars(expand_user(std::string(trim(folder)), reading), reading);
}

std::filesystem::path ytdlp_home_folder(const std::filesystem::path& folder) {
  auto home = path_from_utf8(ytdlp_folder_text(path_to_utf8(folder)));
  std::error_code ec;
  auto absolute = std::filesystem::absolute(home, ec);
  // When the path cannot be made absolute, the expanded path is returned as it is.
  return ec ? home : absolute;
}

}  // namespace marqen::downloads
