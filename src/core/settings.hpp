#pragma once
// The user's settings: the record with its defaults, stored key by key in table settings.
// Loading and saving open a short-lived connection of their own on the database file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/sqlite.hpp"
#include "shell/app_handle.hpp"
#include "util/json.hpp"

namespace marqen {

struct Settings {
  std::string folder;
  std::string theme = "dark";
  std::string language = "vi";
  bool ask_when_download = false;
  bool tos_accepted = false;
  std::uint8_t concurrency = 3;
  std::string naming_template = "%(title).180B [%(id)s].%(ext)s";
  bool telemetry_enabled = false;
  std::string cookies_file;

  bool operator==(const Settings&) const = default;
};

enum class SettingsField {
  Folder,
  Theme,
  Language,
  AskWhenDownload,
  TosAccepted,
  Concurrency,
  NamingTemplate,
  TelemetryEnabled,
  CookiesFile,
};

// Creates the default download folder (on every load, whatever folder is stored), then reads
// the nine keys; a missing key takes its default.
Result<Settings> load_settings(const shell::AppHandle& app, const std::filesystem::path& db_path);

// "Marqen" in the user's Downloads folder, created with its parents; its text form.
Result<std::string> default_download_folder(const shell::AppHandle& app);

Result<Settings> read_settings(const std::filesystem::path& db_path, const std::string& default_folder);

// The stored value of one key, absent when no row has it.
Result<std::optional<std::string>> get_setting(db::Connection& connection, std::string_view key);

// An optional '+' then ASCII digits only, 0 to 255; anything else is absent.
std::optional<std::uint8_t> parse_concurrency(const std::optional<std::string>& text);

std::string default_naming_template();

// Writes all nine keys in one transaction: all change or none does.
Status save_settings(const std::filesystem::path& db_path, const Settings& settings);

// Compact JSON object with the nine keys in declared order.
std::string write_settings(const Settings& settings);
Json settings_json(const Settings& settings);

CommandReply reply_settings_result(const Result<Settings>& result);

// Which field a JSON key names (exact, case-sensitive), or nothing for a key to ignore.
std::optional<SettingsField> read_settings_field(std::string_view key);

// Reads the "settings" argument of set_settings: an object with all nine fields (unknown keys
// ignored), or an array of the nine in declared order. The error is the reader's message.
std::expected<Settings, std::string> settings_from_json(const Json& value);

}  // namespace marqen
