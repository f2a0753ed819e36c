#pragma once
// Companion processes: started without a console window (Windows) or in a new process group
// (POSIX, so a kill reaches the children yt-dlp starts), with both output pipes read as lines.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/system_error.hpp"

namespace marqen::platform {

struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
};

// One event of a running process, in the order they happen. A line longer than
// kMaxLineBytes (platform/output_lines.hpp) arrives as its first kMaxLineBytes bytes.
struct StdoutLine { std::string bytes; };  // without the line terminator
struct StderrLine { std::string bytes; };
struct ProcessError { std::string text; };
struct Terminated { std::optional<int> exit_code; };  // no code when ended by a signal
using ProcessEvent = std::variant<StdoutLine, StderrLine, ProcessError, Terminated>;

class Process;
struct ProcessOutput;

// A handle that can stop a process; shared between the runner and a cancel.
// Killing after the process was reaped is a no-op (the handle knows), so a recycled pid is
// never signalled.
class KillHandle {
 public:
  virtual ~KillHandle() = default;
  virtual std::expected<void, OsError> kill() = 0;
};

class Process {
 public:
  // POSIX: a program that is briefly "Text file busy" (another thread's child still holds a
  // descriptor of it that was open for writing) is tried again for up to about 1.4 s.
  static std::expected<Process, OsError> spawn(const ProcessCommand& command);
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // does not stop the process; reaps it if it already ended

  // Blocks for the next event; std::nullopt once the stream has ended (after Terminated).
  std::optional<ProcessEvent> next_event();
  std::shared_ptr<KillHandle> kill_handle() const;
  int pid() const;

 private:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  // Collects both outputs byte for byte, which the line events cannot give back.
  friend std::expected<ProcessOutput, OsError> run_to_completion(const ProcessCommand& command);
  std::unique_ptr<Impl> impl_;
};

struct ProcessOutput {
  std::optional<int> exit_code;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs to completion, collecting both outputs whole, byte for byte (no line cap).
std::expected<ProcessOutput, OsError> run_to_completion(const ProcessCommand& command);

}  // namespace marqen::platform
