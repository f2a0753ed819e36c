#include "core/paths.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/history.hpp"
#include "platform/file_system.hpp"
#include "platform/final_path.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

std::filesystem::path path_of(std::string_view text) { return path_from_utf8(text); }

// The name without its one tolerated separator at the end, when it is one plain name: not ".",
// "..", no root, no separator between two names. The separator is dropped before the join, since
// the system refuses "clip.mp4/" for a file although it adds no component.
std::optional<std::string_view> plain_name(std::string_view name) {
  if (!name.empty() && (name.back() == '/' || name.back() == std::filesystem::path::preferred_separator))
    name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::filesystem::path p = path_of(name);
  if (p.has_root_name() || p.has_root_directory()) return std::nullopt;
  if (std::distance(p.begin(), p.end()) != 1) return std::nullopt;
  return name;
}

}  // namespace

bool is_drive_relative(const std::filesystem::path& path) { return path.has_root_name() && !path.has_root_directory(); }

std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  if (is_drive_relative(path)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return platform::final_path(path);
}

namespace {

// The canonical form of a path the page named: a path that is not there, or that names no
// place of its own, is the one refusal; any other failure is the system's own text, since the
// path may well be allowed.
Result<std::filesystem::path> canonical_or_refusal(const std::filesystem::path& path) {
  auto canonical = canonical_path(path);
  if (canonical) return *canonical;
  if (is_drive_relative(path) || platform::is_missing_path_error(canonical.error()))
    return std::unexpected(AppError::unsafe_path());
  return std::unexpected(AppError::open(io_error_text(canonical.error())));
}

}  // namespace

bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator shows as an empty last component; it adds nothing.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

Result<std::filesystem::path> resolve_file_in_folder(std::string_view folder, std::string_view file_name) {
  const auto name = plain_name(file_name);
  if (!name) return std::unexpected(AppError::unsafe_path());
  auto canonical_folder = canonical_or_refusal(path_of(folder));
  if (!canonical_folder) return std::unexpected(canonical_folder.error());
  auto file = canonical_or_refusal(path_of(folder) / path_of(*name));
  if (!file) return std::unexpected(file.error());
  if (!path_is_inside(*file, *canonical_folder)) return std::unexpected(AppError::unsafe_path());
  return *file;
}

Result<std::filesystem::path> authorize_open_path(db::Connection& connection, std::string_view requested,
                                                  std::string_view download_folder, bool folder_rule) {
  auto target = canonical_or_refusal(path_of(requested));
  if (!target) return std::unexpected(target.error());
  if (auto folder = canonical_path(path_of(download_folder)); folder && path_is_inside(*target, *folder))
    return *target;

  auto rows = read_history_path_rows(connection);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    if (folder_rule) {
      // Only a recorded folder itself, not a folder below it.
      auto recorded = canonical_path(path_of(row.path));
      if (recorded && *recorded == *target) return *target;
    } else {
      if (!row.file_name) continue;
      auto recorded = resolve_file_in_folder(row.path, *row.file_name);
      if (recorded && *recorded == *target) return *target;
    }
  }
  return std::unexpected(AppError::unsafe_path());
}

bool path_exists(const std::filesystem::path& path) { return platform::path_exists(path); }

std::expected<void, std::error_code> remove_file_at(const std::filesystem::path& path) {
  return platform::remove_file(path);
}

Status create_download_folder(const std::filesystem::path& folder) {
  const std::string shown = path_display(folder);
  if (is_drive_relative(folder))
    return std::unexpected(AppError::database(
        fmt::format("Thư mục tải \"{}\" thiếu dấu \\ sau tên ổ đĩa nên không chỉ ra nơi lưu cố định; hãy ghi "
                    "đường dẫn đầy đủ, ví dụ \"{}\\\".",
                    shown, path_display(folder.root_name()))));
  if (auto device = platform::device_name_in(folder))
    return std::unexpected(AppError::database(
        fmt::format("Thư mục tải \"{}\" chứa tên \"{}\", tên dành riêng cho thiết bị của Windows, nên không thể "
                    "tạo thư mục này.",
                    shown, *device)));
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::database(io_error_text(made.error())));
  return {};
}

Status open_in_explorer(const shell::AppHandle& app, const std::filesystem::path& path) {
  auto opened = app.host().open_path(path);
  if (!opened) return std::unexpected(AppError::open(opened.error().message));
  return {};
}

}  // namespace marqen
