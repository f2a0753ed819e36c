/*
 * Windows side of the test support: unique temporary folders under random names, user folders
 * redirected into a test root through the platform layer's override, and the system facts the
 * shared tests query. Each function stands alone, with no shared state.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "platform/windows/folder_override.hpp"
#include "platform/windows/wide.hpp"
#include "support/system.hpp"
#include "util/path_text.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

TempDir::TempDir(const std::filesystem::path& parent) {
  const auto& base = parent;
  // Up to 100 draws of a random 64-bit name as 16 hex digits; create_directory is false when the
  // name exists, so a clash draws again, and only 100 misses abort.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t nonce = 0;
    platform::fill_random(&nonce, sizeof nonce);
    auto candidate = base / path_from_utf8(fmt::format("marqen-test-{:016x}", nonce));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = std::move(candidate);
      return;
    }
  }
  std::fputs("cannot create a temporary folder\n", stderr);
  std::abort();
}

// The known folders of Windows ignore the environment, so the platform layer's test override
// points them into `root`, with the same folder names as on POSIX.
void use_private_home(const std::filesystem::path& root, const std::filesystem::path& data_root) {
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "run");
  platform::windows::override_user_folders((data_root.empty() ? root : data_root) / "data", root / "downloads");
}

const std::string_view kExecutableSuffix = ".exe";
const bool kPosix = false;

// Through the system's own call, whose environment block is what CreateProcessW hands on.
void set_env(const char* name, const char* value) {
  SetEnvironmentVariableW(platform::windows::to_wide(name).c_str(),
                          value ? platform::windows::to_wide(value).c_str() : nullptr);
}

std::filesystem::path this_executable() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
}

bool process_running(int pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // A zero timeout only polls: WAIT_TIMEOUT means the process object is not yet signalled, so it
  // has not exited; one that exited but can still be opened counts as not running.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

std::optional<std::filesystem::path> users_folder() { return std::filesystem::path(L"C:\\Users"); }

std::filesystem::path path_not_unicode(std::string_view prefix) {
  // 0xD800 is a high surrogate with no low one after it, so the name is not valid Unicode; the
  // prefix is widened char by char, hence ASCII only.
  return std::wstring(prefix.begin(), prefix.end()) + L'\xd800';
}

}  // namespace marqen::testing
