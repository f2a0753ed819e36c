// The Windows tests' own entry. Started as "--child <mode> ..." it is the program that the
// process and single-instance tests run as a child; otherwise it runs the tests.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/single_instance.hpp"
#include "platform/windows/wide.hpp"

namespace {

using marqen::platform::windows::to_utf8;

std::vector<std::string> utf8_arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(to_utf8(argv[i]));
  LocalFree(argv);
  return out;
}

void write(HANDLE h, std::string_view text) {
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

// Sleeps up to two minutes; the tests kill it long before.
[[noreturn]] void linger() {
  Sleep(120000);
  ExitProcess(0);
}

int run_child(const std::vector<std::string>& args) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::string& mode = args[2];
  if (mode == "echo-args") {
    for (std::size_t i = 3; i < args.size(); ++i) write(out, "[" + args[i] + "]\n");
    return 0;
  }
  if (mode == "streams") {
    write(out, "out one\r\nout two\n");
    write(err, "err one\n");
    write(out, "tail without newline");
    return 5;
  }
  if (mode == "big") {
    write(out, std::string(200000, 'x') + "\nend\n");
    return 0;
  }
  if (mode == "endless-line") {
    // 50 MiB without a newline on each stream; standard output's line then ends.
    const std::string xs(1024 * 1024, 'x'), ys(1024 * 1024, 'y');
    for (int i = 0; i < 50; ++i) write(out, xs);
    write(out, "\nafter\n");
    for (int i = 0; i < 50; ++i) write(err, ys);
    return 4;
  }
  if (mode == "console") {
    write(out, GetConsoleWindow() ? "window\n" : "no-window\n");
    return 0;
  }
  if (mode == "cwd") {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    write(out, to_utf8(std::wstring_view(buffer, n)) + "\n");
    return 0;
  }
  if (mode == "sleep") {
    write(out, "ready\n");
    linger();
  }
  if (mode == "spawn-sleeper") {
    // A grandchild started the plain way, as yt-dlp starts ffmpeg: it belongs to whatever job
    // its parent is in.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --child sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
      return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    write(out, std::to_string(pi.dwProcessId) + "\n");
    linger();
  }
  if (mode == "hold-lock" || mode == "try-lock") {
    const auto lock = marqen::platform::acquire_single_instance(args.at(3));
    if (!lock) {
      write(out, "error " + lock.error().message + "\n");
      return 1;
    }
    const bool acquired = *lock == marqen::platform::InstanceLock::Acquired;
    write(out, acquired ? "acquired\n" : "already-running\n");
    if (mode == "hold-lock" && acquired) linger();
    return acquired ? 0 : 3;
  }
  write(err, "unknown child mode " + mode + "\n");
  return 2;
}

}  // namespace

// Copied under the converter's name, this program stands in for ffmpeg: "-version" answers
// with the exit code that MARQEN_FAKE_FFMPEG_EXIT names (0 when unset), and adds a line to the
// file that MARQEN_FAKE_FFMPEG_RUNS names, when set, for each run.
bool started_as_converter() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
  return name == L"ffmpeg.exe" || name == L"ffmpeg.exe.part";
}

int run_fake_converter(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[1] != "-version") return 2;
  write(GetStdHandle(STD_OUTPUT_HANDLE), "ffmpeg version test stand-in\n");
  wchar_t log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_RUNS", log, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      write(file, "-version\n");
      CloseHandle(file);
    }
  }
  wchar_t code[16];
  const DWORD n = GetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", code, 16);
  return n > 0 && n < 16 ? _wtoi(code) : 0;
}

int main(int argc, char** argv) {
  const auto args = utf8_arguments();
  if (started_as_converter()) return run_fake_converter(args);
  if (args.size() >= 3 && args[1] == "--child") return run_child(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
