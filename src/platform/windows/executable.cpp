#include "platform/executable.hpp"

#include <windows.h>

#include "platform/windows/unique_handle.hpp"

namespace marqen::platform {

std::string executable_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

// Any file may be run on Windows; the copy only has to be whole. Handles that CopyFileW opens
// are not inheritable, so no process started meanwhile keeps the copy open.
std::expected<void, OsError> copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::unexpected(last_os_error());
  return {};
}

// The programs Marqen runs are not part of Windows: it ships or fetches and keeps its own.
std::optional<std::filesystem::path> system_program(std::string_view, std::optional<std::string_view>) {
  return std::nullopt;
}

CompanionUpdate companion_update() { return CompanionUpdate::InPlace; }

namespace {

// Opens the file or folder for writing and flushes it; a folder opens only with backup
// semantics.
std::expected<void, OsError> flush(const std::filesystem::path& path, DWORD flags) {
  const windows::UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, flags, nullptr));
  if (!handle) return std::unexpected(last_os_error());
  if (!FlushFileBuffers(handle.get())) return std::unexpected(last_os_error());
  return {};
}

}  // namespace

std::expected<void, OsError> sync_file(const std::filesystem::path& file) { return flush(file, FILE_ATTRIBUTE_NORMAL); }

std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) {
  return flush(folder, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace marqen::platform
