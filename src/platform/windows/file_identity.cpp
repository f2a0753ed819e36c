#include "platform/file_identity.hpp"

#include <windows.h>

#include "platform/windows/unique_handle.hpp"

namespace marqen::platform {
namespace {

std::uint64_t join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

// A handle that asks for no access to the contents, so a file that another program holds open
// (a converter that runs) can be looked at too.
std::expected<FileIdentity, OsError> file_identity(const std::filesystem::path& path) {
  const windows::UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_os_error());
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times)) return std::unexpected(last_os_error());
  return FileIdentity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                      join(info.nFileSizeHigh, info.nFileSizeLow), times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
}

}  // namespace marqen::platform
