/*
 * Finds the roaming application-data, Downloads and executable folders. For the first two, a
 * process-wide override set by override_user_folders takes precedence over the shell's
 * known-folder lookup. A mutex guards the override, and readers take a copy. The executable folder
 * comes from the running module's file name, read into a buffer that grows until the name fits.
 */
#include "platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>
#include <mutex>
#include <optional>

#include "platform/system_error.hpp"
#include "platform/windows/folder_override.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
namespace {

struct Overrides {
  std::filesystem::path app_data_root, downloads;
};

// Function-local statics are built on first use, so the mutex and the override exist before any
// caller needs them.
std::mutex& overrides_mutex() {
  static std::mutex m;
  return m;
}
std::optional<Overrides>& overrides() {
  static std::optional<Overrides> o;
  return o;
}

// Copies the override under the lock, so callers use it without holding the mutex.
std::optional<Overrides> current_overrides() {
  std::lock_guard lock(overrides_mutex());
  return overrides();
}

std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID id, std::string_view what) {
  PWSTR raw = nullptr;
  // SHGetKnownFolderPath allocates the string with the COM allocator, so it is freed with
  // CoTaskMemFree on failure and on success.
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr)) {
    if (raw) CoTaskMemFree(raw);
    return std::unexpected(fmt::format("the {} folder is unknown: {}", what,
                                       os_error_from_code(static_cast<int>(hr)).message));
  }
  std::filesystem::path path(raw);
  CoTaskMemFree(raw);
  return path;
}

}  // namespace

namespace windows {
void override_user_folders(std::filesystem::path app_data_root, std::filesystem::path downloads) {
  std::lock_guard lock(overrides_mutex());
  overrides() = Overrides{std::move(app_data_root), std::move(downloads)};
}
}  // namespace windows

std::expected<std::filesystem::path, std::string> app_data_root() {
  if (auto o = current_overrides()) return o->app_data_root;
  return known_folder(FOLDERID_RoamingAppData, "roaming application-data");
}

std::expected<std::filesystem::path, std::string> downloads_folder() {
  if (auto o = current_overrides()) return o->downloads;
  return known_folder(FOLDERID_Downloads, "Downloads");
}

std::expected<std::filesystem::path, std::string> executable_folder() {
  // Paths may be longer than MAX_PATH; grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_os_error().message);
    // GetModuleFileNameW returns the full buffer size when the name was cut short, so only n <
    // size means complete. For example, a 300-character path fails at 260 and fits at 520.
    // Doubling from 260 stops after 33280.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 32768) return std::unexpected(std::string("the executable's path is too long"));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace marqen::platform
