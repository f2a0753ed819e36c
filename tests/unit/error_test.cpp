/*
 * Checks that each AppError kind gives a display message for the user and a debug text, that
 * replies carry an error as a JSON string and a unit success as null, and that an I/O error's text
 * carries its system code. The table pairs each constructor with both texts, and one loop checks
 * both for every row.
 */
#include <gtest/gtest.h>

#include "core/error.hpp"

namespace marqen {
namespace {

// One row of the table: an error with its expected display message and debug text.
struct ErrorCase {
  AppError error;
  std::string message;
  std::string debug;
};

TEST(AppErrorTest, DisplayAndDebugTexts) {
  // The debug text quotes the payload and escapes a quote, a backslash and a newline, as the
  // settings row shows; the job error's message is its payload alone, and an empty payload leaves
  // the prefix with nothing after it.
  const std::vector<ErrorCase> cases = {
      {AppError::invalid_url(), "Liên kết không hợp lệ; chỉ chấp nhận http/https.", "InvalidUrl"},
      {AppError::unsafe_path(), "Đường dẫn nằm ngoài thư mục tải được phép.", "UnsafePath"},
      {AppError::sidecar("x"), "Không thể chạy yt-dlp: x", "Sidecar(\"x\")"},
      {AppError::parse("bad"), "Dữ liệu yt-dlp không hợp lệ: bad", "Parse(\"bad\")"},
      {AppError::database("disk I/O error"), "Lỗi lưu trữ cục bộ: disk I/O error", "Database(\"disk I/O error\")"},
      {AppError::not_running(), "Không tìm thấy lượt tải đang chạy.", "NotRunning"},
      {AppError::open(""), "Không thể mở đường dẫn: ", "Open(\"\")"},
      {AppError::ffmpeg("t"), "Không thể chuẩn bị bộ chuyển đổi ffmpeg: t", "Ffmpeg(\"t\")"},
      {AppError::cookies("c"), "Tệp cookies không hợp lệ: c", "Cookies(\"c\")"},
      {AppError::settings("s\"q\\\n"), "Cài đặt không hợp lệ: s\"q\\\n", "Settings(\"s\\\"q\\\\\\n\")"},
      {AppError::job("DOWNLOAD_ACTIVE"), "DOWNLOAD_ACTIVE", "Job(\"DOWNLOAD_ACTIVE\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_error_message(c.error), c.message);
    EXPECT_EQ(app_error_debug(c.error), c.debug);
  }
}

TEST(AppErrorTest, RepliesAreJsonStringsAndNull) {
  EXPECT_EQ(app_error_reply(AppError::job("DOWNLOAD_ACTIVE")), "\"DOWNLOAD_ACTIVE\"");
  // An empty unit result is a success with no value, written as JSON null.
  const auto ok = reply_unit_result({});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.json, "null");
  // A failure reply carries the error's display message as a JSON string.
  const auto bad = reply_unit_result(std::unexpected(AppError::not_running()));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, "\"Không tìm thấy lượt tải đang chạy.\"");
}

TEST(AppErrorTest, IoErrorTextCarriesTheCode) {
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace marqen
