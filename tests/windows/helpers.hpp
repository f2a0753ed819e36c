#pragma once
// Small helpers of the Windows tests.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"

namespace marqen::testing {

// Wine says so through an export of its ntdll that Windows does not have.
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::filesystem::path system_program(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)) / name;
}

// This test executable, to be started again in one of its child modes (see main.cpp).
inline platform::ProcessCommand child_command(std::vector<std::string> mode_and_args) {
  auto folder = platform::executable_folder();
  platform::ProcessCommand command;
  command.program = (folder ? *folder : std::filesystem::path()) / "marqen_windows_tests.exe";
  command.args = {"--child"};
  command.args.insert(command.args.end(), mode_and_args.begin(), mode_and_args.end());
  return command;
}

struct Collected {
  std::vector<std::string> out, err, errors;
  std::optional<int> exit_code;
  bool terminated = false;
  int events_after_end = 0;
};

// Reads every event of a process until its stream ends.
inline Collected collect(platform::Process& process) {
  Collected c;
  while (auto event = process.next_event()) {
    if (c.terminated) ++c.events_after_end;
    if (auto* o = std::get_if<platform::StdoutLine>(&*event)) c.out.push_back(o->bytes);
    else if (auto* e = std::get_if<platform::StderrLine>(&*event)) c.err.push_back(e->bytes);
    else if (auto* x = std::get_if<platform::ProcessError>(&*event)) c.errors.push_back(x->text);
    else if (auto* t = std::get_if<platform::Terminated>(&*event)) {
      c.terminated = true;
      c.exit_code = t->exit_code;
    }
  }
  return c;
}

// The next standard-output line, or nothing when the stream ends first.
inline std::optional<std::string> next_stdout_line(platform::Process& process) {
  while (auto event = process.next_event()) {
    if (auto* o = std::get_if<platform::StdoutLine>(&*event)) return o->bytes;
    if (std::holds_alternative<platform::Terminated>(*event)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace marqen::testing
