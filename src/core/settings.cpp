/*
 * Keeps the settings as key/value text rows in table settings. kFields ties each SettingsField to
 * its key and kind, and text_field and flag_field give a pointer to the matching member, so
 * loading, saving and JSON reading all walk the same table. read_settings starts from the default
 * folder and fills in the keys that are present. save_settings upserts all nine keys in one
 * transaction. settings_from_json accepts either an array of nine values in kFields order or an
 * object that must hold every key.
 */
#include "core/settings.hpp"

#include <array>
#include <fmt/format.h>

#include "platform/file_system.hpp"
#include "util/json_unexpected.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen {
namespace {

// Picks how a field is stored and read: Text as its string, Flag as "true"/"false", Count as
// decimal digits.
enum class FieldKind { Text, Flag, Count };

struct FieldInfo {
  SettingsField field;
  std::string_view key;
  FieldKind kind;
};

// Declared order: the order of loading, saving and the JSON keys.
constexpr std::array<FieldInfo, 9> kFields = {{
    {SettingsField::Folder, "folder", FieldKind::Text},
    {SettingsField::Theme, "theme", FieldKind::Text},
    {SettingsField::Language, "language", FieldKind::Text},
    {SettingsField::AskWhenDownload, "ask_when_download", FieldKind::Flag},
    {SettingsField::TosAccepted, "tos_accepted", FieldKind::Flag},
    {SettingsField::Concurrency, "concurrency", FieldKind::Count},
    {SettingsField::NamingTemplate, "naming_template", FieldKind::Text},
    {SettingsField::TelemetryEnabled, "telemetry_enabled", FieldKind::Flag},
    {SettingsField::CookiesFile, "cookies_file", FieldKind::Text},
}};

// Works for both const and mutable Settings, since the return type follows the constness of S. It
// gives nullptr for a field that is not text, so callers pass only fields whose kind is Text.
template <class S>
auto text_field(S& s, SettingsField f) -> decltype(&s.folder) {
  switch (f) {
    case SettingsField::Folder: return &s.folder;
    case SettingsField::Theme: return &s.theme;
    case SettingsField::Language: return &s.language;
    case SettingsField::NamingTemplate: return &s.naming_template;
    case SettingsField::CookiesFile: return &s.cookies_file;
    default: return nullptr;
  }
}

// Works the same way as text_field, for the three flag fields.
template <class S>
auto flag_field(S& s, SettingsField f) -> decltype(&s.tos_accepted) {
  switch (f) {
    case SettingsField::AskWhenDownload: return &s.ask_when_download;
    case SettingsField::TosAccepted: return &s.tos_accepted;
    case SettingsField::TelemetryEnabled: return &s.telemetry_enabled;
    default: return nullptr;
  }
}

// The stored text of a field, as a save writes it.
std::string stored_value(const Settings& s, const FieldInfo& info) {
  switch (info.kind) {
    case FieldKind::Text: return *text_field(s, info.field);
    case FieldKind::Flag: return *flag_field(s, info.field) ? "true" : "false";
    // Count has a single field, so concurrency is read directly.
    case FieldKind::Count: return std::to_string(s.concurrency);
  }
  return {};
}

// Reads one JSON value into its field; the error is the reader's message.
std::expected<void, std::string> read_field(Settings& s, const FieldInfo& info, const Json& v) {
  switch (info.kind) {
    case FieldKind::Text:
      if (!v.is_string()) return std::unexpected(json_invalid_type(v, "a string"));
      *text_field(s, info.field) = v.get<std::string>();
      return {};
    case FieldKind::Flag:
      if (!v.is_boolean()) return std::unexpected(json_invalid_type(v, "a boolean"));
      *flag_field(s, info.field) = v.get<bool>();
      return {};
    case FieldKind::Count:
      // Any non-negative integer is read as u64 and checked against 255. For example, 300 gives
      // "integer `300`, expected u8" and -1 falls to the message below. A fractional number or a
      // non-number gives the invalid-type text.
      if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        const auto n = v.get<std::uint64_t>();
        if (n > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", n));
        s.concurrency = static_cast<std::uint8_t>(n);
        return {};
      }
      if (v.is_number_integer())
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", v.get<std::int64_t>()));
      return std::unexpected(json_invalid_type(v, "u8"));
  }
  return {};
}

}  // namespace

std::string default_naming_template() { return "%(title).180B [%(id)s].%(ext)s"; }

std::optional<std::uint8_t> parse_concurrency(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  // One leading '+' is allowed, then only decimal digits. For example, "+12" gives 12, while
  // "256", "-1" and "+" give nothing.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping as soon as the value passes 255 keeps the running total far from unsigned overflow,
    // even for a long string of digits.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

Result<std::string> default_download_folder(const shell::AppHandle& app) {
  auto downloads = app.download_dir();
  if (!downloads) return std::unexpected(AppError::database(downloads.error().message));
  // Uses a "Marqen" subfolder of the platform's downloads folder, made with every missing parent.
  // A failure here stops the load.
  const auto folder = *downloads / "Marqen";
  if (auto made = platform::create_folders(folder); !made) return std::unexpected(AppError::database(io_error_text(made.error())));
  return path_display(folder);
}

Result<std::optional<std::string>> get_setting(db::Connection& connection, std::string_view key) {
  auto stmt = connection.prepare("SELECT value FROM settings WHERE key=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, key); !b) return std::unexpected(b.error());
  auto step = stmt->step();
  if (!step) return std::unexpected(step.error());
  // No row on the first step means the key was never saved.
  if (*step == db::StepResult::Done) return std::optional<std::string>{};
  // Stored as TEXT NOT NULL; a value of another class reads as its text form.
  return std::optional<std::string>(stmt->column_text(0));
}

Result<Settings> read_settings(const std::filesystem::path& db_path, const std::string& default_folder) {
  auto connection = db::Connection::open(db_path);
  if (!connection) return std::unexpected(connection.error());
  Settings s;
  // The folder stays at this default unless a "folder" row exists.
  s.folder = default_folder;
  for (const auto& info : kFields) {
    auto value = get_setting(*connection, info.key);
    if (!value) return std::unexpected(value.error());
    if (info.kind == FieldKind::Count) {
      // A missing or unparsable count falls back to 3.
      s.concurrency = parse_concurrency(*value).value_or(3);
      continue;
    }
    if (!*value) continue;
    if (info.kind == FieldKind::Text) *text_field(s, info.field) = std::move(**value);
    else *flag_field(s, info.field) = **value == "true";
  }
  return s;
}

Result<Settings> load_settings(const shell::AppHandle& app, const std::filesystem::path& db_path) {
  auto folder = default_download_folder(app);
  if (!folder) return std::unexpected(folder.error());
  return read_settings(db_path, *folder);
}

Status save_settings(const std::filesystem::path& db_path, const Settings& settings) {
  auto connection = db::Connection::open(db_path);
  if (!connection) return std::unexpected(connection.error());
  // If BEGIN fails, there is no transaction to roll back, so the error is returned directly.
  if (auto r = connection->execute("BEGIN DEFERRED"); !r) return r;
  auto write_all = [&]() -> Status {
    auto stmt = connection->prepare(
        "INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    if (!stmt) return std::unexpected(stmt.error());
    for (const auto& info : kFields) {
      // Clears the previous key's run so the one prepared statement can be reused for each field.
      if (auto r = stmt->reset(); !r) return r;
      if (auto r = stmt->bind_text(1, info.key); !r) return r;
      if (auto r = stmt->bind_text(2, stored_value(settings, info)); !r) return r;
      if (auto r = stmt->run(); !r) return r;
    }
    return stmt->finalize();
  };
  Status written = write_all();
  // COMMIT runs only after all nine writes succeed. If a write or the commit fails, ROLLBACK is
  // tried, its own result is ignored, and the first error is returned.
  if (written) written = connection->execute("COMMIT");
  if (!written) {
    (void)connection->execute("ROLLBACK");
    return written;
  }
  return {};
}

Json settings_json(const Settings& s) {
  Json j = Json::object();
  j["folder"] = s.folder;
  j["theme"] = s.theme;
  j["language"] = s.language;
  j["ask_when_download"] = s.ask_when_download;
  j["tos_accepted"] = s.tos_accepted;
  j["concurrency"] = s.concurrency;
  j["naming_template"] = s.naming_template;
  j["telemetry_enabled"] = s.telemetry_enabled;
  j["cookies_file"] = s.cookies_file;
  return j;
}

std::string write_settings(const Settings& settings) { return dump_json(settings_json(settings)); }

CommandReply reply_settings_result(const Result<Settings>& result) {
  if (!result) return {false, app_error_reply(result.error())};
  return {true, write_settings(*result)};
}

// A linear search over kFields; an unknown key gives nothing.
std::optional<SettingsField> read_settings_field(std::string_view key) {
  for (const auto& info : kFields)
    if (info.key == key) return info.field;
  return std::nullopt;
}

std::expected<Settings, std::string> settings_from_json(const Json& value) {
  Settings s;
  if (value.is_array()) {
    // The array form maps position i to kFields[i], so the length must be exactly nine.
    if (value.size() != kFields.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct Settings with 9 elements", value.size()));
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (auto r = read_field(s, kFields[i], value[i]); !r) return std::unexpected(r.error());
    return s;
  }
  if (!value.is_object()) return std::unexpected(json_invalid_type(value, "struct Settings"));
  std::array<bool, 9> seen{};
  for (const auto& [key, v] : value.items()) {
    auto field = read_settings_field(key);
    // Unknown keys are skipped, not refused.
    if (!field) continue;
    // This relies on each SettingsField's value equalling its position in kFields.
    const auto index = static_cast<std::size_t>(*field);
    if (auto r = read_field(s, kFields[index], v); !r) return std::unexpected(r.error());
    seen[index] = true;
  }
  // Reports the first absent key in kFields order.
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (!seen[i]) return std::unexpected(fmt::format("missing field `{}`", kFields[i].key));
  return s;
}

}  // namespace marqen
