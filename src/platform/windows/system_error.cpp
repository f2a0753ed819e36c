/*
 * Turns a Windows error code into an OsError carrying the system's message in UTF-8, or a fallback
 * text when the system has none.
 */
#include "platform/system_error.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace marqen::platform {

OsError os_error_from_code(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  // The system's messages end in a line break.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  // The code is printed unsigned: an int of -1 appears as 4294967295.
  if (text.empty()) return OsError{code, "unknown error " + std::to_string(static_cast<unsigned long>(code))};
  return OsError{code, windows::to_utf8(text)};
}

// Must run before any other API call, which may overwrite the thread's last error.
OsError last_os_error() { return os_error_from_code(static_cast<int>(GetLastError())); }

}  // namespace marqen::platform
