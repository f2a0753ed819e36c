#include "core/settings_validation.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen {
namespace {

std::string c_library_error_text() {
  return io_error_text(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

AppError settings_error(std::string_view text) { return AppError::settings(std::string(text)); }
AppError cookies_error(std::string_view text) { return AppError::cookies(std::string(text)); }

// Cut at every blank, "[" and "]": a piece of exactly ".." is a parent-folder step.
bool has_dot_dot_piece(std::string_view t) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == ' ' || t[i] == '[' || t[i] == ']') {
      if (t.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// yt-dlp on Windows expands "%NAME%" before it fills the fields, and an expanded
// "%USERPROFILE%" makes the file name absolute. A name here is what variables set by the system
// and by installers use: ASCII letters, digits, "_" and the parentheses of "ProgramFiles(x86)";
// it never starts with "(", which opens a field "%(...)s". Every unescaped "%" is looked at, not
// only those that yt-dlp would pair, so a shifted pairing cannot hide one. "%%" is an escape and
// is skipped whole, left to right, as yt-dlp reads it; its first "%" still closes a name.
bool has_environment_variable(std::string_view t) {
  const auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '(' ||
           c == ')';
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    if (i + 1 < t.size() && t[i + 1] == '%') {
      ++i;
      continue;
    }
    if (i + 1 >= t.size() || t[i + 1] == '(') continue;
    std::size_t j = i + 1;
    while (j < t.size() && name_char(t[j])) ++j;
    if (j > i + 1 && j < t.size() && t[j] == '%') return true;
  }
  return false;
}

}  // namespace

bool naming_template_allowed(std::string_view naming_template) {
  const std::string_view t = trim(naming_template);
  if (t.empty()) return false;
  if (t.find("%(ext)s") == std::string_view::npos) return false;
  if (t.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (t.find_first_of("<>:\"|?*") != std::string_view::npos) return false;
  if (has_dot_dot_piece(t)) return false;
  // yt-dlp expands environment variables and a leading "~" in the output template, which
  // would put the file outside the download folder.
  if (t.find('$') != std::string_view::npos || t.starts_with('~')) return false;
  if (has_environment_variable(t)) return false;
  return true;
}

Status validate_settings(const Settings& s) {
  const bool theme_ok = s.theme == "dark" || s.theme == "light";
  const bool language_ok = s.language == "vi" || s.language == "en";
  if (!theme_ok || !language_ok) return std::unexpected(settings_error(kThemeLanguageMessage));
  if (s.concurrency < 1 || s.concurrency > 10) return std::unexpected(settings_error(kConcurrencyMessage));
  if (!naming_template_allowed(s.naming_template)) return std::unexpected(settings_error(kTemplateMessage));
  const std::string_view cookies = trim(s.cookies_file);
  if (!cookies.empty()) return validate_cookie_file(cookies);
  return {};
}

Status validate_cookie_file(std::string_view path_text) {
  const std::filesystem::path path = path_from_utf8(path_text);
  std::error_code ec;
  // Links are followed; a folder, a missing path or unreadable metadata all count as missing.
  if (!std::filesystem::is_regular_file(path, ec) || ec) return std::unexpected(cookies_error(kCookieMissingMessage));

  // A stream opens the path in its native form on every system (UTF-16 on Windows); its C
  // library reports a failed open or read in errno on every system.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::unexpected(AppError::cookies(c_library_error_text()));
  // One read of at most 4096 bytes: the header must be near the top.
  char buffer[4096];
  file.read(buffer, sizeof buffer);
  const auto got = static_cast<std::size_t>(file.gcount());
  if (file.bad()) return std::unexpected(AppError::cookies(c_library_error_text()));
  file.close();
  const std::string text = utf8_lossy(std::string_view(buffer, got));

  std::size_t start = 0;
  for (int line = 0; line < 5 && start < text.size(); ++line) {
    auto end = text.find('\n', start);
    std::string_view l = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (l.find("HTTP Cookie File") != std::string_view::npos) return {};
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::unexpected(cookies_error(kCookieHeaderMessage));
}

Result<Settings> set_settings(const shell::AppHandle& app, const AppState& state, const Settings& settings) {
  if (auto r = validate_settings(settings); !r) return std::unexpected(r.error());
  // Stored exactly as sent: the checks looked at trimmed texts, the store keeps the blanks.
  if (auto r = save_settings(state.db_path, settings); !r) return std::unexpected(r.error());
  return load_settings(app, state.db_path);
}

}  // namespace marqen
