#pragma once
// Which paths the page may open or delete: inside the current download folder, or a folder or
// file that a history row records. Every refusal is the one UnsafePath error.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/sqlite.hpp"
#include "shell/app_handle.hpp"

namespace marqen {

// The canonical form of an existing path (links, "." and ".." resolved); fails for a path that
// does not exist, is empty or is drive-relative.
std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path);

// A path with a drive but no root after it ("C:", "C:clip.mp4"): Windows reads it against a
// current folder of that drive, which names no place the user chose. Never so on POSIX.
bool is_drive_relative(const std::filesystem::path& path);

// Component-wise: the folder itself counts as inside; Downloads2 is not inside Downloads.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The requested path's canonical form when it lies inside the download folder, or matches a
// history row: with the folder rule (open_dir) a recorded folder itself; without it (open_file)
// a recorded file. `connection` is the shared one, under its mutex.
Result<std::filesystem::path> authorize_open_path(db::Connection& connection, std::string_view requested,
                                                  std::string_view download_folder, bool folder_rule);

// The canonical path of `file_name`, one plain name, inside `folder`; a link leading out of the
// folder is refused. A folder or file that is there but cannot be resolved gives Open with the
// system's text for it, not the refusal.
Result<std::filesystem::path> resolve_file_in_folder(std::string_view folder, std::string_view file_name);

// True when the path has metadata (links followed), a file or a folder.
bool path_exists(const std::filesystem::path& path);

// Deletes one file (never a folder). A file that is not there gives the not-found error.
std::expected<void, std::error_code> remove_file_at(const std::filesystem::path& path);

// Refuses a download folder that names no folder of its own (drive-relative, or a device's
// name), then makes it with every missing parent. Every failure is Database with a text.
Status create_download_folder(const std::filesystem::path& folder);

// Shows the path with the desktop's file manager or default handler, not waited for.
Status open_in_explorer(const shell::AppHandle& app, const std::filesystem::path& path);

}  // namespace marqen
