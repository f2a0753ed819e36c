#include "platform/final_path.hpp"

#include <windows.h>

#include <string>

#include "platform/file_system.hpp"

namespace marqen::platform {

// A handle on the file or folder itself (no access to its contents is asked, so a file that
// another program holds open is fine), then the system's final path of that handle. The handle
// is opened through the extended-length form, which alone reaches past MAX_PATH; the final path
// comes in that form too. (Wine 8 answers ERROR_MORE_DATA for a final path past 267 characters
// whatever the buffer; that failure is passed on as it is.)
std::expected<std::filesystem::path, std::error_code> final_path(const std::filesystem::path& path) {
  auto last_error = [] { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); };
  HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const auto error = last_error();
  CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return std::unexpected(error);
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

}  // namespace marqen::platform
