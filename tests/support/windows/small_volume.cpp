#include <windows.h>

#include <cstdint>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/random.hpp"
#include "platform/windows/wide.hpp"
#include "support/small_volume.hpp"

namespace marqen::testing {
namespace {

// A Linux shell under Wine, which starts Linux programs as its own; it does not wait for them
// (the handle answers no wait) and their exit code and output do not come back, so the caller
// watches for what the script does.
void run_host_shell(const std::wstring& script) {
  SetEnvironmentVariableW(L"MARQEN_HOST_SCRIPT", script.c_str());
  std::wstring command = L"/bin/sh -c \"eval \\\"$MARQEN_HOST_SCRIPT\\\"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  SetEnvironmentVariableW(L"MARQEN_HOST_SCRIPT", nullptr);
}

// Waits up to ten seconds for `done`.
template <class Done>
bool wait_until(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    Sleep(50);
  }
  return false;
}

// The host's path as Wine names it: its "/" is "Z:\".
std::wstring host_path(const std::string& path) {
  std::wstring out = L"Z:";
  for (wchar_t c : platform::windows::to_wide(path)) out += c == L'/' ? L'\\' : c;
  return out;
}

// A shell word in single quotes.
std::wstring shell_word(const std::string& text) {
  std::wstring out = L"'";
  for (wchar_t c : platform::windows::to_wide(text)) out += c == L'\'' ? std::wstring(L"'\\''") : std::wstring(1, c);
  return out + L"'";
}

std::uint64_t total_bytes(const std::wstring& root) {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return 0;
  return total.QuadPart;
}

// Test programs run at the same time: one picks a drive letter at a time.
class LetterLock {
 public:
  LetterLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\marqen-test-small-volumes")) {
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
  }
  ~LetterLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

}  // namespace

std::expected<std::unique_ptr<SmallVolume>, std::string> SmallVolume::make(std::uint64_t bytes) {
  const auto prefix = platform::environment_variable("WINEPREFIX");
  if (!prefix) return std::unexpected(std::string("not under Wine: no volume of its own can be made here"));
  std::uint64_t nonce = 0;
  platform::fill_random(&nonce, sizeof nonce);
  // Beside the prefix, on the host's side: "Z:" is the host's "/".
  const std::string folder = fmt::format("{}.small-volume-{:016x}", *prefix, nonce);

  LetterLock lock;
  const DWORD used = GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t l = L'M'; l <= L'Y' && !letter; ++l)
    if (!(used & (1u << (l - L'A')))) letter = l;
  if (!letter) return std::unexpected(std::string("no drive letter is free"));
  const std::string link = fmt::format("{}/dosdevices/{}:", *prefix, static_cast<char>(letter - L'A' + 'a'));
  const std::string failed = folder + ".failed";
  run_host_shell(L"{ mkdir -p " + shell_word(folder) + L" && mount -t tmpfs -o size=" + std::to_wstring(bytes) +
                 L",mode=0755 tmpfs " + shell_word(folder) + L" && ln -s " + shell_word(folder) + L" " + shell_word(link) +
                 L"; } || { rmdir " + shell_word(folder) + L"; : > " + shell_word(failed) + L"; }");
  const std::wstring root = std::wstring(1, letter) + L":\\";
  // A tmpfs of that size, not the host's disk, answers on the letter: the mount was allowed.
  const auto mounted = [&] {
    const auto total = total_bytes(root);
    return total >= bytes && total <= bytes + 64 * 1024;
  };
  const auto refused = [&] { return GetFileAttributesW(host_path(failed).c_str()) != INVALID_FILE_ATTRIBUTES; };
  if (!wait_until([&] { return mounted() || refused(); }) || !mounted()) {
    run_host_shell(L"rm -f " + shell_word(link) + L" " + shell_word(failed) + L"; umount " + shell_word(folder) +
                   L" 2>/dev/null; rmdir " + shell_word(folder) + L" 2>/dev/null");
    return std::unexpected(std::string("the host could not mount a tmpfs for a drive of its own (mounting refused?)"));
  }
  return std::unique_ptr<SmallVolume>(new SmallVolume(root, link));
}

SmallVolume::~SmallVolume() {
  LetterLock lock;
  run_host_shell(L"t=$(readlink " + shell_word(handle_) + L") && rm -f " + shell_word(handle_) +
                 L" && umount -l \"$t\" && rmdir \"$t\"");
  const DWORD bit = 1u << (root_.native()[0] - L'A');
  wait_until([&] { return !(GetLogicalDrives() & bit); });
}

}  // namespace marqen::testing
