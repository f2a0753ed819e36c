#include "platform/open_path.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/file_system.hpp"
#include "platform/windows/explorer.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
namespace {

std::wstring windows_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  const UINT n = GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return L"C:\\Windows";
  buffer.resize(n);
  return buffer;
}

std::wstring ordinary_form(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
  return path;
}

}  // namespace

// Explorer does not understand the extended-length form ("\\?\C:\...", "\\?\UNC\server\...")
// that canonical paths have on Windows; it gets the ordinary form of the same path, and a path
// of MAX_PATH or more, which it cannot open, in its short form when the volume keeps one that
// fits.
std::wstring explorer_path(const std::wstring& path) {
  const std::wstring ordinary = ordinary_form(path);
  if (ordinary.size() < MAX_PATH) return ordinary;
  const std::wstring full = system_path(path).native();
  std::wstring short_form(GetShortPathNameW(full.c_str(), nullptr, 0), L'\0');
  const DWORD n = GetShortPathNameW(full.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
  if (n == 0 || n >= short_form.size()) return ordinary;
  short_form.resize(n);
  const std::wstring shortened = ordinary_form(short_form);
  return shortened.size() < MAX_PATH ? shortened : ordinary;
}

// Explorer splits its command line itself, at every "," outside quotes and without backslash
// escapes: the path goes between quotes as it is (a Windows path holds no quote), and a root
// keeps its backslash ("C:\").
std::wstring explorer_command_line(const std::wstring& program, const std::filesystem::path& path) {
  return L"\"" + program + L"\" \"" + explorer_path(path.native()) + L"\"";
}

std::expected<void, OsError> open_in_file_manager(const std::filesystem::path& path) {
  // The full path of the system's explorer.exe: a bare name would be looked up in the
  // program's own folder and the current folder first.
  const std::wstring program = windows_folder() + L"\\explorer.exe";
  std::wstring command_line = explorer_command_line(program, path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info))
    return std::unexpected(last_os_error());
  // Not waited for.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

std::expected<void, OsError> open_with_default_handler(std::string_view address) {
  // Only web addresses: the shell's "open" runs programs and documents as readily as it
  // shows pages.
  if (!address.starts_with("https://") && !address.starts_with("http://"))
    return std::unexpected(os_error_from_code(ERROR_INVALID_PARAMETER));
  const std::wstring wide = windows::to_wide(address);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!ok) return std::unexpected(os_error_from_code(static_cast<int>(error)));
  return {};
}

}  // namespace marqen::platform
