#include "platform/single_instance.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace marqen::platform {

// The named mutex itself, not initially owned. Its handle is kept (never closed) so the name
// stays taken until the process ends, however it ends; the system then frees it.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name, const LockFolder&) {
  const std::wstring wide = windows::to_wide(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  const DWORD error = GetLastError();
  if (!mutex) return std::unexpected(os_error_from_code(static_cast<int>(error)));
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return InstanceLock::AlreadyRunning;
  }
  return InstanceLock::Acquired;
}

}  // namespace marqen::platform
