#include "platform/unpack.hpp"

#include <windows.h>

#include "platform/process.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
namespace {

std::filesystem::path system_powershell() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  std::filesystem::path system = n > 0 && n < MAX_PATH ? std::filesystem::path(std::wstring(buffer, n))
                                                       : std::filesystem::path(L"C:\\Windows\\System32");
  return system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

// PowerShell joins everything after -Command into one script, so a path passed bare would be
// split at its blanks ("C:\Users\Ann Lee\...") and could expand "$(...)". Each path is
// therefore a single-quoted literal, with every quote character PowerShell knows (ASCII ' and
// the typographic ones) doubled.
std::wstring powershell_literal(const std::filesystem::path& path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  std::wstring out = L"'";
  for (const wchar_t c : full.native()) {
    if (c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B) out.push_back(c);
    out.push_back(c);
  }
  out.push_back(L'\'');
  return out;
}

}  // namespace

// Expand-Archive takes ZIP archives only, and only under a name ending in ".zip".
std::string_view archive_file_name() { return "ffmpeg.zip"; }

// Expand-Archive through -LiteralPath (no wildcard meaning), -Force to replace what is there;
// it refuses entries whose names lead out of the destination. The system's own PowerShell is
// started by its full path, never a copy found in the program's folder or the current one.
std::expected<void, UnpackError> unpack_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination) {
  ProcessCommand command;
  command.program = system_powershell();
  command.args = {"-NoProfile",
                  "-NonInteractive",
                  "-Command",
                  "Expand-Archive",
                  "-LiteralPath",
                  windows::to_utf8(powershell_literal(archive)),
                  "-DestinationPath",
                  windows::to_utf8(powershell_literal(destination)),
                  "-Force"};
  const auto run = run_to_completion(command);
  if (!run) {
    // The system's text with its code, as the rest of the program shows system errors.
    const OsError& e = run.error();
    return std::unexpected(UnpackError{UnpackError::Kind::Failed,
                                       e.code ? e.message + " (os error " + std::to_string(*e.code) + ")" : e.message});
  }
  if (run->exit_code != 0) return std::unexpected(UnpackError{UnpackError::Kind::Rejected, {}});
  return {};
}

}  // namespace marqen::platform
