/*
 * Starts a child program with its input on the null device and each output stream on its own named
 * pipe, read with overlapped I/O, and turns what the child writes into events. spawn builds the
 * pipes, command line and job, creates the child suspended, puts it in the job and resumes it.
 * Impl::pump waits on both pipes and passes each chunk to a sink that either cuts it into line
 * events (next_event) or keeps raw bytes (run_to_completion). Only once both streams have ended
 * does wait_exit wait for the process.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/output_lines.hpp"
#include "platform/random.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide.hpp"

namespace marqen::platform {
using windows::UniqueHandle;
namespace {

// Child processes inherit every inheritable handle that exists while CreateProcessW runs (the
// handle list attribute narrows that on Windows, but not every implementation honours it). The
// child's ends are therefore made inheritable only under this lock, which is held until they
// are closed again, so a child never keeps another child's pipe open.
std::mutex& spawn_mutex() {
  static std::mutex m;
  return m;
}

struct PipePair {
  UniqueHandle ours;    // read end, overlapped
  UniqueHandle theirs;  // write end for the child, not yet inheritable
};

// Anonymous pipes cannot be read with overlapped I/O, so both output streams are named pipes
// with a unique name, connected at once by opening the client end here.
std::expected<PipePair, OsError> make_output_pipe() {
  // The process id, a per-process counter and a random 64-bit nonce make each name distinct within
  // this process and hard to guess from outside; FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail
  // rather than join an existing pipe of the same name.
  static std::atomic<unsigned long> counter{0};
  unsigned long long nonce = 0;
  fill_random(&nonce, sizeof nonce);
  const std::wstring name = L"\\\\.\\pipe\\marqen-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter) + L"-" + std::to_wstring(nonce);
  constexpr DWORD kBuffer = 64 * 1024;
  // Inbound only, with a 64 KiB input buffer and an output size of zero. One instance and no
  // remote clients, so the only client can be the CreateFileW below; null security attributes
  // leave this end non-inheritable.
  UniqueHandle server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       0, kBuffer, 0, nullptr));
  if (!server) return std::unexpected(last_os_error());
  UniqueHandle client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!client) return std::unexpected(last_os_error());
  return PipePair{std::move(server), std::move(client)};
}

// Holds the child's process handle and, when one could be made and assigned, its job. The mutex
// orders kill against mark_reaped, so a kill after wait_exit has collected the exit does nothing
// and reports success.
class WindowsKillHandle final : public KillHandle {
 public:
  WindowsKillHandle(UniqueHandle process, UniqueHandle job) : process_(std::move(process)), job_(std::move(job)) {}

  // Ends the whole job, so the programs that yt-dlp started end with it.
  std::expected<void, OsError> kill() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
    // Exit code 1 either way; ending the job also reaches the processes the child started inside
    // it.
    const BOOL ok = job_ ? TerminateJobObject(job_.get(), 1) : TerminateProcess(process_.get(), 1);
    if (ok) return {};
    const OsError error = last_os_error();
    // A process that has already ended is not an error.
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
    return std::unexpected(error);
  }

  void mark_reaped() {
    std::lock_guard lock(mutex_);
    reaped_ = true;
  }
  HANDLE process() const { return process_.get(); }

 private:
  std::mutex mutex_;
  UniqueHandle process_;
  UniqueHandle job_;
  bool reaped_ = false;
};

enum class Stream { Out, Err };

// One stream's read state. While pending, an overlapped read into buffer is in flight, so buffer
// and overlapped must not move; Impl sits behind a pointer, so moving a Process leaves them in
// place.
struct PipeReader {
  Stream stream;
  UniqueHandle pipe;
  UniqueHandle event;
  OVERLAPPED overlapped{};
  std::array<char, 64 * 1024> buffer{};
  bool pending = false;
  bool open = false;
};

}  // namespace

struct Process::Impl {
  std::shared_ptr<WindowsKillHandle> killer;
  DWORD pid = 0;
  std::array<PipeReader, 2> readers{PipeReader{Stream::Out}, PipeReader{Stream::Err}};
  std::array<OutputLines, 2> partial;  // an unfinished line per stream
  std::deque<ProcessEvent> queue;
  bool waited = false;
  bool finished = false;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    for (auto& r : readers) {
      if (!r.pending) continue;
      // The buffer and the OVERLAPPED must outlive the read: cancel it and wait for the end.
      CancelIoEx(r.pipe.get(), &r.overlapped);
      DWORD n = 0;
      GetOverlappedResult(r.pipe.get(), &r.overlapped, &n, TRUE);
    }
  }

  using Sink = std::function<void(Stream, std::string_view data, bool end)>;
  using ErrorSink = std::function<void(OsError)>;

  bool any_open() const { return readers[0].open || readers[1].open; }

  // Marks the stream ended and closes our end; the end flag lets the sink flush a last line that
  // had no line break. Any read must already be finished or cancelled.
  void close_reader(PipeReader& r, const Sink& sink) {
    r.open = false;
    r.pending = false;
    r.pipe.reset();
    sink(r.stream, {}, true);
  }

  // Waits until one stream delivers data or ends.
  void pump(const Sink& sink, const ErrorSink& on_error) {
    // First, start a read on each open stream with none in flight. A read that completes at once
    // still signals its event, so it is collected after the wait like any other.
    for (auto& r : readers) {
      if (!r.open || r.pending) continue;
      ResetEvent(r.event.get());
      r.overlapped = OVERLAPPED{};
      r.overlapped.hEvent = r.event.get();
      if (ReadFile(r.pipe.get(), r.buffer.data(), static_cast<DWORD>(r.buffer.size()), nullptr, &r.overlapped) ||
          GetLastError() == ERROR_IO_PENDING) {
        r.pending = true;
        continue;
      }
      // ERROR_BROKEN_PIPE means every writer has closed, the normal end of a stream, and is not
      // reported; other errors are, and the stream closes either way.
      const DWORD error = GetLastError();
      if (error != ERROR_BROKEN_PIPE) on_error(os_error_from_code(static_cast<int>(error)));
      close_reader(r, sink);
    }
    std::array<HANDLE, 2> events{};
    std::array<PipeReader*, 2> waiting{};
    DWORD count = 0;
    for (auto& r : readers) {
      if (!r.pending) continue;
      events[count] = r.event.get();
      waiting[count] = &r;
      ++count;
    }
    if (count == 0) return;
    // Of several signaled events the lowest index wins, standard output first. Manual-reset events
    // stay signaled, so a read that finished alongside is found at once on the next call.
    const DWORD which = WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
    // A result outside the events' range, such as WAIT_FAILED, ends both streams; each read is
    // cancelled and awaited before its reader closes, since the buffer must outlive it.
    if (which >= WAIT_OBJECT_0 + count) {
      on_error(last_os_error());
      for (DWORD i = 0; i < count; ++i) {
        CancelIoEx(waiting[i]->pipe.get(), &waiting[i]->overlapped);
        DWORD n = 0;
        GetOverlappedResult(waiting[i]->pipe.get(), &waiting[i]->overlapped, &n, TRUE);
        close_reader(*waiting[i], sink);
      }
      return;
    }
    PipeReader& r = *waiting[which - WAIT_OBJECT_0];
    DWORD n = 0;
    // FALSE: the event is already signaled, so the result is ready without blocking.
    const BOOL ok = GetOverlappedResult(r.pipe.get(), &r.overlapped, &n, FALSE);
    r.pending = false;
    if (ok) {
      if (n > 0) sink(r.stream, std::string_view(r.buffer.data(), n), false);
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) {  // not for byte pipes, but harmless
      sink(r.stream, std::string_view(r.buffer.data(), n), false);
      return;
    }
    if (error != ERROR_BROKEN_PIPE) on_error(os_error_from_code(static_cast<int>(error)));
    close_reader(r, sink);
  }

  // Both streams have ended: the process's end is all that is left to wait for.
  std::optional<int> wait_exit(const ErrorSink& on_error) {
    waited = true;
    const HANDLE process = killer->process();
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
      on_error(last_os_error());
      return std::nullopt;
    }
    killer->mark_reaped();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
      on_error(last_os_error());
      return std::nullopt;
    }
    return static_cast<int>(code);
  }

  // The line events: each stream cut into lines of at most kMaxLineBytes.
  void add_line_data(Stream stream, std::string_view data, bool end) {
    OutputLines& lines = partial[stream == Stream::Out ? 0 : 1];
    const OutputLines::Emit push = [&](std::string line) {
      if (stream == Stream::Out) queue.emplace_back(StdoutLine{std::move(line)});
      else queue.emplace_back(StderrLine{std::move(line)});
    };
    // push queues each line from OutputLines as StdoutLine or StderrLine; finish runs only at the
    // stream's end.
    lines.feed(data, push);
    if (end) lines.finish(push);
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::expected<Process, OsError> Process::spawn(const ProcessCommand& command) {
  auto impl = std::make_unique<Impl>();
  auto out = make_output_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_output_pipe();
  if (!err) return std::unexpected(err.error());
  // The child reads nothing of ours: its input is the null device.
  UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!input) return std::unexpected(last_os_error());
  for (auto& r : impl->readers) {
    r.event = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!r.event) return std::unexpected(last_os_error());
  }

  std::vector<std::wstring> args;
  args.reserve(command.args.size());
  for (const auto& a : command.args) args.push_back(windows::to_wide(a));
  const std::wstring program = command.program.native();
  std::wstring command_line = windows::build_command_line(program, args);
  const std::wstring working_dir = command.working_dir ? command.working_dir->native() : std::wstring();

  // A job holds the child and everything it starts, so that a kill reaches them all. Without
  // one (it cannot be made) the kill ends the child alone.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));

  std::array<HANDLE, 3> inherited = {input.get(), out->theirs.get(), err->theirs.get()};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  // If the list cannot be built or filled, the child gets a plain STARTUPINFO and may inherit any
  // handle inheritable at that moment; the lock keeps other children's ends out of that set.
  bool have_attrs = attr_size > 0 && InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size);
  if (have_attrs && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                               sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(attrs);
    have_attrs = false;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = have_attrs ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out->theirs.get();
  startup.StartupInfo.hStdError = err->theirs.get();
  startup.lpAttributeList = have_attrs ? attrs : nullptr;
  // CREATE_SUSPENDED keeps the child from running until it is in the job, so nothing it starts
  // escapes the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      (have_attrs ? EXTENDED_STARTUPINFO_PRESENT : 0);

  PROCESS_INFORMATION info{};
  DWORD create_error = 0;
  {
    std::lock_guard lock(spawn_mutex());
    for (HANDLE h : inherited) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info))
      create_error = GetLastError();
    // Closed while still under the lock: no later child can inherit them.
    input.reset();
    out->theirs.reset();
    err->theirs.reset();
  }
  if (have_attrs) DeleteProcThreadAttributeList(attrs);
  if (create_error != 0) return std::unexpected(os_error_from_code(static_cast<int>(create_error)));

  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  // On failure the job is dropped, and kill falls back to ending the child alone.
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  // ResumeThread returns (DWORD)-1 on failure; the still-suspended child is then ended rather than
  // left behind.
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const OsError error = last_os_error();
    TerminateProcess(process.get(), 1);
    return std::unexpected(error);
  }
  impl->pid = info.dwProcessId;
  impl->killer = std::make_shared<WindowsKillHandle>(std::move(process), std::move(job));
  impl->readers[0].pipe = std::move(out->ours);
  impl->readers[1].pipe = std::move(err->ours);
  impl->readers[0].open = impl->readers[1].open = true;
  return Process(std::move(impl));
}

// Queued events come first; with none, it pumps until a chunk or an end adds some, and once both
// streams end it waits for exit and queues Terminated. Every line and error thus precedes
// Terminated, and later calls return nullopt.
std::optional<ProcessEvent> Process::next_event() {
  if (!impl_) return std::nullopt;
  Impl& s = *impl_;
  const auto on_error = [&](OsError error) { s.queue.emplace_back(ProcessError{std::move(error.message)}); };
  const auto sink = [&](Stream stream, std::string_view data, bool end) { s.add_line_data(stream, data, end); };
  for (;;) {
    if (!s.queue.empty()) {
      ProcessEvent e = std::move(s.queue.front());
      s.queue.pop_front();
      return e;
    }
    if (s.finished) return std::nullopt;
    if (s.any_open()) {
      s.pump(sink, on_error);
      continue;
    }
    const auto code = s.wait_exit(on_error);
    s.queue.emplace_back(Terminated{code});
    s.finished = true;
  }
}

// Shared, so the caller's handle keeps the process and job handles open after this Process is
// gone; null when moved from.
std::shared_ptr<KillHandle> Process::kill_handle() const {
  if (!impl_) return nullptr;
  return impl_->killer;
}

int Process::pid() const { return impl_ ? static_cast<int>(impl_->pid) : 0; }

// Collects raw bytes rather than lines or events, driving Impl's pump and wait_exit directly.
std::expected<ProcessOutput, OsError> run_to_completion(const ProcessCommand& command) {
  auto process = Process::spawn(command);
  if (!process) return std::unexpected(process.error());
  Process::Impl& s = *process->impl_;
  ProcessOutput output;
  std::optional<OsError> failure;
  // Only the first error is kept, and any error fails the whole run, even one whose exit code was
  // read.
  const auto on_error = [&](OsError error) {
    if (!failure) failure = std::move(error);
  };
  const auto sink = [&](Stream stream, std::string_view data, bool) {
    (stream == Stream::Out ? output.stdout_bytes : output.stderr_bytes).append(data);
  };
  while (s.any_open()) s.pump(sink, on_error);
  output.exit_code = s.wait_exit(on_error);
  s.finished = true;
  if (failure) return std::unexpected(std::move(*failure));
  return output;
}

}  // namespace marqen::platform
