#pragma once
// The one error type of every command, and the conversions into replies.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/system_error.hpp"

namespace marqen {

struct AppError {
  enum class Kind {
    InvalidUrl,
    UnsafePath,
    Sidecar,
    Parse,
    Database,
    NotRunning,
    Open,
    Ffmpeg,
    Cookies,
    Settings,
    Job,
  };
  Kind kind;
  std::string text;  // carried text (empty for the variants that carry none)

  static AppError invalid_url() { return {Kind::InvalidUrl, {}}; }
  static AppError unsafe_path() { return {Kind::UnsafePath, {}}; }
  static AppError sidecar(std::string t) { return {Kind::Sidecar, std::move(t)}; }
  static AppError parse(std::string t) { return {Kind::Parse, std::move(t)}; }
  static AppError database(std::string t) { return {Kind::Database, std::move(t)}; }
  static AppError not_running() { return {Kind::NotRunning, {}}; }
  static AppError open(std::string t) { return {Kind::Open, std::move(t)}; }
  static AppError ffmpeg(std::string t) { return {Kind::Ffmpeg, std::move(t)}; }
  static AppError cookies(std::string t) { return {Kind::Cookies, std::move(t)}; }
  static AppError settings(std::string t) { return {Kind::Settings, std::move(t)}; }
  static AppError job(std::string code) { return {Kind::Job, std::move(code)}; }

  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

std::string app_error_message(const AppError& error);
std::string app_error_debug(const AppError& error);

// Failure reply of a command: the display text as a JSON string.
std::string app_error_reply(const AppError& error);
// Reply of a command without a value: "null", or the failure reply. The bool is success.
struct CommandReply {
  bool ok;
  std::string json;
};
CommandReply reply_unit_result(const Status& result);

// Display text of a file-system or process error: the system's message, then
// " (os error N)" when there is a code.
std::string io_error_text(const platform::OsError& error);
std::string io_error_text(const std::error_code& error);

}  // namespace marqen
