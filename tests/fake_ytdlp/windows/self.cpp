#include <windows.h>
#include <shellapi.h>

#include "fake_ytdlp/self.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::fake_ytdlp {

// The C runtime's argv is in the ANSI code page, which cannot hold every name; the system's
// own UTF-16 command line can.
std::vector<std::string> utf8_arguments(int, char**) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(platform::windows::to_utf8(argv[i]));
  LocalFree(argv);
  return out;
}

void write_stream(bool to_stderr, std::string_view bytes) {
  const HANDLE h = GetStdHandle(to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

int own_pid() { return static_cast<int>(GetCurrentProcessId()); }

void die() {
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

const bool kWindowsPaths = true;

}  // namespace marqen::fake_ytdlp
