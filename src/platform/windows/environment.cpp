#include "platform/environment.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace marqen::platform {

// Through the system's call: the C runtime's copy of the environment is in the ANSI code page.
std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide = windows::to_wide(name);
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);  // the length with its null
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(got < n ? got : 0);
  return windows::to_utf8(value);
}

}  // namespace marqen::platform
