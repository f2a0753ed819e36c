/*
 * Turns AppError values into display text, debug text and JSON replies through one table indexed
 * by the error's kind. Each table entry gives the kind's name, a fixed text or prefix, and whether
 * the error's carried text is appended. The table has to keep the order and the count of
 * AppError::Kind for each kind to find its own entry. The io_error_text overloads format OS and
 * standard error codes into text.
 */
#include "core/error.hpp"

#include <array>
#include <fmt/format.h>

#include "util/json.hpp"

namespace marqen {
namespace {

struct VariantText {
  std::string_view name;
  std::string_view text;  // fixed text, or the opening before the carried text
  bool carries;
};

// In the order of AppError::Kind.
constexpr std::array<VariantText, 11> kVariants = {{
    {"InvalidUrl", "Liên kết không hợp lệ; chỉ chấp nhận http/https.", false},
    {"UnsafePath", "Đường dẫn nằm ngoài thư mục tải được phép.", false},
    {"Sidecar", "Không thể chạy yt-dlp: ", true},
    {"Parse", "Dữ liệu yt-dlp không hợp lệ: ", true},
    {"Database", "Lỗi lưu trữ cục bộ: ", true},
    {"NotRunning", "Không tìm thấy lượt tải đang chạy.", false},
    {"Open", "Không thể mở đường dẫn: ", true},
    {"Ffmpeg", "Không thể chuẩn bị bộ chuyển đổi ffmpeg: ", true},
    {"Cookies", "Tệp cookies không hợp lệ: ", true},
    {"Settings", "Cài đặt không hợp lệ: ", true},
    {"Job", "", true},
}};

// Indexes by the enum's value, so Kind::Job (10) reads the last of the 11 entries.
const VariantText& variant_of(const AppError& e) { return kVariants[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string app_error_message(const AppError& error) {
  const auto& v = variant_of(error);
  // Kinds that carry nothing ignore error.text even if it is set.
  if (!v.carries) return std::string(v.text);
  return std::string(v.text) + error.text;
}

std::string app_error_debug(const AppError& error) {
  const auto& v = variant_of(error);
  if (!v.carries) return std::string(v.name);
  std::string out(v.name);
  out += "(\"";
  for (unsigned char c : error.text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out += "\")";
  return out;
}

std::string app_error_reply(const AppError& error) { return json_quote(app_error_message(error)); }

CommandReply reply_unit_result(const Status& result) {
  // Success replies with the JSON literal null.
  if (result) return {true, "null"};
  return {false, app_error_reply(result.error())};
}

std::string io_error_text(const platform::OsError& error) {
  // Without a code only the message is shown; with code 2 the text reads "message (os error 2)".
  if (!error.code) return error.message;
  return fmt::format("{} (os error {})", error.message, *error.code);
}

std::string io_error_text(const std::error_code& error) {
  // The system category holds the platform's own codes (errno, GetLastError); the generic one
  // holds errno values everywhere, which only the C library can name on every system.
  if (error.category() == std::system_category())
    return io_error_text(platform::os_error_from_code(error.value()));
  if (error.category() == std::generic_category())
    return io_error_text(platform::OsError{error.value(), error.message()});
  // Other categories have no OS code, so only their own message is used.
  return error.message();
}

}  // namespace marqen
