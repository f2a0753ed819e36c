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

}  // namespace

std::expected<std::unique_ptr<SmallVolume>, std::string> SmallVolume::make(std::uint64_t bytes) {
  const auto prefix = platform::environment_variable("WINEPREFIX");
  if (!prefix) return std::unexpected(std::string("not under Wine: no volume of its own can be made here"));
  std::uint64_t nonce = 0;
  platform::fill_random(&nonce, sizeof nonce);
  // Beside the prefix, on the host's side. The drive letter is claimed by making its link, which
  // only one of the test programs running at the same time can do; notes beside the folder say
  // how it went.
  const std::string folder = fmt::format("{}.small-volume-{:016x}", *prefix, nonce);
  const std::string links = *prefix + "/dosdevices/";
  std::wstring script = L"F=" + shell_word(folder) + L"; D=" + shell_word(links) +
                        L"; { mkdir -p \"$F\" && mount -t tmpfs -o size=" + std::to_wstring(bytes) +
                        L",mode=0755 tmpfs \"$F\"; } || { rmdir \"$F\"; : > \"$F.refused\"; exit; }; "
                        L"for l in m n o p q r s t u v w x y; do "
                        L"[ -e \"$D$l:\" ] || rm -f \"$D$l:\"; "
                        L"if ln -sn \"$F\" \"$D$l:\" 2>/dev/null; then : > \"$F.letter-$l\"; exit; fi; done; "
                        L"umount \"$F\"; rmdir \"$F\"; : > \"$F.refused\"";
  run_host_shell(script);
  const std::wstring notes = host_path(folder);
  wchar_t letter = 0;
  bool refused = false;
  const bool answered = wait_until([&] {
    refused = GetFileAttributesW((notes + L".refused").c_str()) != INVALID_FILE_ATTRIBUTES;
    for (wchar_t l = L'm'; l <= L'y' && !letter; ++l)
      if (GetFileAttributesW((notes + L".letter-" + l).c_str()) != INVALID_FILE_ATTRIBUTES) letter = l;
    return refused || letter;
  });
  DeleteFileW((notes + L".refused").c_str());
  if (letter) DeleteFileW((notes + L".letter-" + letter).c_str());
  if (!answered || refused || !letter)
    return std::unexpected(std::string("the host could not mount a tmpfs for a drive of its own (mounting refused?)"));
  const std::wstring root = std::wstring(1, static_cast<wchar_t>(letter - L'a' + L'A')) + L":\\";
  const std::string link = links + static_cast<char>(letter) + ":";
  // A tmpfs of that size, not the host's disk, answers on the letter.
  const auto total = total_bytes(root);
  if (total < bytes || total > bytes + 64 * 1024) {
    run_host_shell(L"rm -f " + shell_word(link) + L"; umount " + shell_word(folder) + L"; rmdir " + shell_word(folder));
    return std::unexpected(std::string("the drive of its own does not answer as the tmpfs made for it"));
  }
  return std::unique_ptr<SmallVolume>(new SmallVolume(root, link, bytes));
}

SmallVolume::~SmallVolume() {
  // The letter is free for another test program once its link is gone.
  run_host_shell(L"t=$(readlink " + shell_word(handle_) + L") && rm -f " + shell_word(handle_) +
                 L" && umount -l \"$t\" && rmdir \"$t\"");
}

}  // namespace marqen::testing
