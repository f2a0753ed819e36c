#pragma once
// The rules a settings record must pass before it is saved, and the cookies-file check.
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "core/state.hpp"
#include "shell/app_handle.hpp"

namespace marqen {

inline constexpr std::string_view kThemeLanguageMessage = "Giao diện hoặc ngôn ngữ không hợp lệ.";
inline constexpr std::string_view kConcurrencyMessage = "Giới hạn tải đồng thời phải từ 1 đến 10.";
inline constexpr std::string_view kTemplateMessage =
    "Mẫu tên phải chứa %(ext)s và không được chứa đường dẫn hoặc '..'.";
inline constexpr std::string_view kCookieMissingMessage = "Không tìm thấy tệp đã chọn.";
inline constexpr std::string_view kCookieHeaderMessage = "Tệp phải ở định dạng Netscape và có dòng tiêu đề hợp lệ.";

// True when the naming template (already trimmed or not) breaks none of the template rules.
// Besides the path rules, a template that yt-dlp would expand into another place (one holding
// "$", starting with "~", or naming a Windows variable as in "%USERPROFILE%") is refused.
bool naming_template_allowed(std::string_view naming_template);

// The rules in order: theme and language, concurrency, template, cookies file. The first
// failure is the result.
Status validate_settings(const Settings& settings);

// The path must name an existing file whose first 4096 bytes hold "HTTP Cookie File" in one of
// their first five lines. The path is used as given (not trimmed).
Status validate_cookie_file(std::string_view path);

// The body of set_settings once its arguments are read: validate, save as sent, read back.
Result<Settings> set_settings(const shell::AppHandle& app, const AppState& state, const Settings& settings);

}  // namespace marqen
