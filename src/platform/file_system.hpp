#pragma once
// File-system calls on the user's paths, whatever their length. On Windows each call is handed
// the extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."), the one form that the
// system takes past MAX_PATH and that the C runtime behind std::filesystem (msvcrt) refuses
// outright; POSIX: std::filesystem.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace marqen::platform {

// The form of a path that the system's calls take at any length. Windows: the full path as
// GetFullPathNameW makes it (relative to the current folder, "/" read as "\", "." and ".."
// resolved, a name's trailing dots and blanks dropped, as every ordinary call reads them) in the
// extended-length form; a path already in that form, a device path ("\\.\...") and a
// drive-relative one ("C:", "C:clip.mp4") come back unchanged. POSIX: unchanged.
std::filesystem::path system_path(const std::filesystem::path& path);

// True when the path has metadata (links followed): a file or a folder.
bool path_exists(const std::filesystem::path& path);
// A regular file's length in bytes (links followed).
std::expected<std::uint64_t, std::error_code> file_size(const std::filesystem::path& path);
// Deletes one file, never a folder; a file that is not there gives
// std::errc::no_such_file_or_directory.
std::expected<void, std::error_code> remove_file(const std::filesystem::path& path);
// Makes the folder with every missing parent; a folder that exists is fine.
std::expected<void, std::error_code> create_folders(const std::filesystem::path& path);
// Deletes a file, or a folder with everything in it (links themselves, never what they lead
// to); a path that is not there is fine.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);
// Gives a file or folder another name on its own volume, never by copying (POSIX rename,
// MoveFileExW without MOVEFILE_COPY_ALLOWED), as yt-dlp first tries to move a finished file.
// Between two volumes it fails with an error that is_cross_volume_error names.
std::expected<void, std::error_code> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);
bool is_cross_volume_error(const std::error_code& error);

// True when an error of these calls or of final_path says that the path is not there (or
// names nothing that could be).
bool is_missing_path_error(const std::error_code& error);

// The first component of the path that the system takes for one of its devices wherever it
// stands ("con", "NUL", "COM1", "aux.txt" on Windows), so that no folder of that name can be
// made or opened; none on POSIX.
std::optional<std::string> device_name_in(const std::filesystem::path& path);

}  // namespace marqen::platform
