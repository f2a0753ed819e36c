/*
 * Windows file operations on paths rewritten into the extended "\\?\" form, so long paths reach
 * the system calls. system_path makes that form, and the operations that touch the disk pass their
 * paths through it; root_length keeps trimming and recursion out of a drive or share root.
 * Failures come back as std::error_code, system or generic, which the is_*_error helpers classify
 * either way.
 */
#include "platform/file_system.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>

#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

bool extended(std::wstring_view p) { return p.starts_with(L"\\\\?\\") || p.starts_with(L"\\??\\"); }

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Matches "C:" and "C:name", which name the drive's current folder and stay unresolved.
bool drive_relative(std::wstring_view p) { return p.size() >= 2 && p[1] == L':' && (p.size() == 2 || !separator(p[2])); }

// The length of the extended form's root, which no call can make or remove: "\\?\C:\" or
// "\\?\UNC\server\share\".
std::size_t root_length(std::wstring_view p) {
  // For "\\?\UNC\server\share\dir" the search from index 8 finds the backslash after the server,
  // then the one after the share, and the root ends just past it; lacking that second one, all is
  // root.
  if (p.starts_with(L"\\\\?\\UNC\\")) {
    std::size_t at = p.find(L'\\', 8);
    if (at != std::wstring_view::npos) at = p.find(L'\\', at + 1);
    return at == std::wstring_view::npos ? p.size() : at + 1;
  }
  // The seven characters of "\\?\C:\".
  return std::min<std::size_t>(p.size(), 7);
}

// A handle on the file or folder itself, links followed; no access to its contents is asked, so
// a file that another program holds open is fine.
windows::UniqueHandle open_entry(const std::filesystem::path& path, DWORD access) {
  // Backup semantics let CreateFileW open folders as well as files.
  return windows::UniqueHandle(CreateFileW(system_path(path).c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::error_code code_of(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

std::expected<void, std::error_code> make_folder(const std::wstring& p, bool parents) {
  if (CreateDirectoryW(p.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    // A file where a folder should be: said as std::filesystem says it on every system.
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  const std::size_t cut = p.find_last_of(L'\\');
  // Only a missing parent is recursed on, never the root: for "\\?\C:\a\b" with "a" missing, cut
  // is 8, not below root length 7, so "\\?\C:\a" is made first; there cut is 6 and the error
  // returns.
  if (error != ERROR_PATH_NOT_FOUND || !parents || cut == std::wstring::npos || cut < root_length(p))
    return std::unexpected(code_of(error));
  // A parent is missing: make it, then this one.
  if (auto parent = make_folder(p.substr(0, cut), true); !parent) return parent;
  // Parents off, so a second path-not-found is reported, not recursed.
  return make_folder(p, false);
}

// Already gone counts as removed.
std::expected<void, std::error_code> unless_missing(std::error_code error) {
  if (is_missing_path_error(error)) return {};
  return std::unexpected(error);
}

struct FindHandle {
  HANDLE handle;
  ~FindHandle() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// `p` in the extended form. A folder's link (a junction, a symbolic link) goes, never what it
// leads to.
std::expected<void, std::error_code> remove_entry_tree(const std::wstring& p) {
  const DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return unless_missing(last_error());
  // Read-only entries refuse deletion; if clearing fails, the delete below reports it.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!DeleteFileW(p.c_str())) return unless_missing(last_error());
    return {};
  }
  // A folder link is not listed, so only the link is removed.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    FindHandle find{FindFirstFileW((p + L"\\*").c_str(), &entry)};
    if (find.handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return unless_missing(last_error());
    } else {
      do {
        const std::wstring_view name = entry.cFileName;
        // Skipping these keeps the recursion from looping or climbing upward.
        if (name == L"." || name == L"..") continue;
        // The first failure stops the removal part-way.
        if (auto removed = remove_entry_tree(p + L"\\" + entry.cFileName); !removed) return removed;
      } while (FindNextFileW(find.handle, &entry));
    }
  }
  if (!RemoveDirectoryW(p.c_str())) return unless_missing(last_error());
  return {};
}

}  // namespace

// Completes and normalises the path with GetFullPathNameW: "C:\x\..\y" becomes "\\?\C:\y",
// "\\server\share\f" becomes "\\?\UNC\server\share\f"; empty, extended, "\\.\" and drive-relative
// paths come back unchanged.
std::filesystem::path system_path(const std::filesystem::path& path) {
  const std::wstring& p = path.native();
  if (p.empty() || extended(p) || p.starts_with(L"\\\\.\\") || drive_relative(p)) return path;
  std::wstring full(GetFullPathNameW(p.c_str(), 0, nullptr, nullptr), L'\0');
  // The sizing call counts the terminating null and this one does not, so n must be below the
  // size; any failure leaves the path unchanged.
  const DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;  // a device ("con")
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool path_exists(const std::filesystem::path& path) {
  return !path.empty() && static_cast<bool>(open_entry(path, 0));
}

std::expected<std::uint64_t, std::error_code> file_size(const std::filesystem::path& path) {
  const auto handle = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!handle) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::unexpected(last_error());
  // A folder has no file size.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
  const std::wstring p = system_path(path).native();
  const DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // Missing-path codes, from either call, become the generic no_such_file_or_directory so callers
  // can compare with std::errc.
  if (attributes == INVALID_FILE_ATTRIBUTES || !DeleteFileW(p.c_str())) {
    const auto error = last_error();
    if (is_missing_path_error(error)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, std::error_code> create_folders(const std::filesystem::path& path) {
  std::wstring p = system_path(path).native();
  if (p.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  while (p.size() > root_length(p) && p.back() == L'\\') p.pop_back();
  // Trailing backslashes stop at the root, so "\\?\C:\a\" is made as "\\?\C:\a" and "\\?\C:\"
  // lands here.
  if (p.size() <= root_length(p)) {
    // A drive or share root: there is nothing to make, only to find.
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return std::unexpected(last_error());
  }
  return make_folder(p, true);
}

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
  std::wstring p = system_path(path).native();
  if (p.empty()) return {};
  while (p.size() > root_length(p) && p.back() == L'\\') p.pop_back();
  return remove_entry_tree(p);
}

std::expected<void, std::error_code> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Flags 0: an existing target is not replaced and nothing is copied across volumes, which fails
  // with ERROR_NOT_SAME_DEVICE instead.
  if (!MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), 0)) return std::unexpected(last_error());
  return {};
}

bool is_cross_volume_error(const std::error_code& error) {
  if (error.category() == std::system_category()) return error.value() == ERROR_NOT_SAME_DEVICE;
  return error == std::errc::cross_device_link;
}

bool is_missing_path_error(const std::error_code& error) {
  // Includes not_a_directory, which make_folder returns for a file standing where a folder should
  // be.
  if (error.category() == std::generic_category())
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
  if (error.category() != std::system_category()) return false;
  switch (error.value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

// Returns the first part whose stem Windows reserves for a device: "out\Con .txt" gives "Con
// .txt", its stem "Con " trimmed and upper-cased being CON.
std::optional<std::string> device_name_in(const std::filesystem::path& path) {
  // A name in the extended form is taken literally: "\\?\C:\con" is a folder like any other.
  if (extended(path.native())) return std::nullopt;
  static const std::array<std::wstring_view, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const auto& part : path.relative_path()) {
    const std::wstring& name = part.native();
    // The device's name is the part before the first dot, without trailing blanks.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (auto& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    bool device = std::find(kNames.begin(), kNames.end(), stem) != kNames.end();
    // Exactly one digit or superscript one to three: "COM0" and "LPT²" count, "COM10" does not.
    if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT"))) {
      const wchar_t d = stem[3];
      device = (d >= L'0' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
    }
    if (device) return windows::to_utf8(name);
  }
  return std::nullopt;
}

}  // namespace marqen::platform
