#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <system_error>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/output_lines.hpp"

extern char** environ;

namespace marqen::platform {
namespace {

// About 1.4 s of waiting in all, far longer than a child takes to run its program.
constexpr int kBusyRetries = 20;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) { reset(); fd = o.fd; o.fd = -1; }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Shared by the process and its kill handles: the pid is signalled only while it has not been
// reaped, so a number the system may have given to another process is never used.
struct ChildState {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;
  bool killed = false;
};

// Members of the group that still run; zombies do not count. Only meaningful while the
// leader is unreaped, since until then its number cannot be given to another group.
bool group_has_live_members(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool live = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char buf[512];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    if (!close) continue;
    char state = 0;
    int ppid = 0, group = 0;
    if (std::sscanf(close + 1, " %c %d %d", &state, &ppid, &group) != 3) continue;
    if (group == pgid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  ::closedir(proc);
  return live;
}

class GroupKill : public KillHandle {
 public:
  explicit GroupKill(std::shared_ptr<ChildState> s) : state_(std::move(s)) {}
  std::expected<void, OsError> kill() override {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return {};
    // The child leads its own group, so the signal also reaches what it started.
    if (::kill(-state_->pid, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(last_os_error());
    state_->killed = true;
    return {};
  }

 private:
  std::shared_ptr<ChildState> state_;
};

struct Stream {
  Fd fd;
  bool is_stdout;
  OutputLines lines;
};

// Where the bytes of a stream go: `end` once it has ended.
using Sink = std::function<void(Stream&, std::string_view data, bool end)>;
using ErrorSink = std::function<void(OsError)>;

}  // namespace

struct Process::Impl {
  std::shared_ptr<ChildState> child = std::make_shared<ChildState>();
  Stream out{Fd(), true, OutputLines()};
  Stream err{Fd(), false, OutputLines()};
  std::deque<ProcessEvent> queue;
  bool terminated_sent = false;

  ~Impl() {
    out.fd.reset();
    err.fd.reset();
    std::lock_guard lock(child->mutex);
    if (!child->reaped && child->pid > 0) {
      // Reap it if it already ended; a running process is left alone.
      int status = 0;
      if (::waitpid(child->pid, &status, WNOHANG) == child->pid) child->reaped = true;
    }
    if (!child->reaped && child->pid > 0) {
      // Nobody reads it any more: a reaper waits for its end so that it leaves no zombie;
      // until then its kill handles still reach it.
      try {
        std::thread([c = child] {
          siginfo_t info{};
          while (::waitid(P_PID, static_cast<id_t>(c->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
          }
          std::lock_guard reap_lock(c->mutex);
          int code = 0;
          ::waitpid(c->pid, &code, 0);
          c->reaped = true;
        }).detach();
      } catch (const std::system_error&) {
        // Without a thread the zombie stays until the program ends; nothing else is lost.
      }
    }
  }

  // The line events: each stream cut into lines of at most kMaxLineBytes.
  void add_line_data(Stream& s, std::string_view data, bool end) {
    const OutputLines::Emit push = [&](std::string line) {
      if (s.is_stdout) queue.emplace_back(StdoutLine{std::move(line)});
      else queue.emplace_back(StderrLine{std::move(line)});
    };
    s.lines.feed(data, push);
    if (end) s.lines.finish(push);
  }

  bool any_open() const { return out.fd.fd >= 0 || err.fd.fd >= 0; }

  // Reads whatever is ready on the open pipes, blocking until something happens.
  void pump(const Sink& sink, const ErrorSink& on_error) {
    pollfd fds[2];
    Stream* streams[2];
    nfds_t n = 0;
    for (Stream* s : {&out, &err}) {
      if (s->fd.fd >= 0) {
        fds[n] = {s->fd.fd, POLLIN, 0};
        streams[n] = s;
        ++n;
      }
    }
    if (n == 0) return;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) return;
      on_error(last_os_error());
      for (nfds_t i = 0; i < n; ++i) {
        sink(*streams[i], {}, true);
        streams[i]->fd.reset();
      }
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Stream& s = *streams[i];
      char buf[16384];
      const ssize_t r = ::read(s.fd.fd, buf, sizeof buf);
      if (r > 0) {
        sink(s, std::string_view(buf, static_cast<std::size_t>(r)), false);
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (r < 0) on_error(last_os_error());
        sink(s, {}, true);
        s.fd.reset();
      }
    }
  }

  Terminated reap() {
    // Wait for the end without reaping and without the lock, so a kill never waits behind
    // this call; until the reap below the pid stays ours and may still be signalled.
    siginfo_t info{};
    int w;
    do {
      w = ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT);
    } while (w < 0 && errno == EINTR);
    bool killed = false;
    {
      std::lock_guard lock(child->mutex);
      killed = child->killed;
    }
    if (killed) {
      // A killed group ends with its leader's children: wait (bounded) until none of them
      // runs on, so whoever cleans up after the run finds nothing still writing.
      for (int i = 0; i < 500 && group_has_live_members(child->pid); ++i) ::usleep(10'000);
    }
    std::lock_guard lock(child->mutex);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(child->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    child->reaped = true;
    if (r == child->pid && WIFEXITED(status)) return Terminated{WEXITSTATUS(status)};
    return Terminated{std::nullopt};
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::expected<Process, OsError> Process::spawn(const ProcessCommand& command) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<std::string> storage;
  storage.push_back(command.program.string());
  for (const auto& a : command.args) storage.push_back(a);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, storage[0].c_str(), &actions, &attr, argv.data(), environ);
  // A program written just before (a copy that is then run) can be open for writing in a child
  // that another thread is starting: that child got a duplicate of the descriptor, which closes
  // when it runs its own program, a moment later. The start is tried again meanwhile.
  for (int retry = 0; rc == ETXTBSY && retry < kBusyRetries; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << retry, 100)));
    rc = ::posix_spawn(&pid, storage[0].c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error_from_code(rc));

  auto impl = std::make_unique<Impl>();
  impl->child->pid = pid;
  impl->out.fd = std::move(out_r);
  impl->err.fd = std::move(err_r);
  return Process(std::move(impl));
}

std::optional<ProcessEvent> Process::next_event() {
  auto& s = *impl_;
  const ErrorSink on_error = [&](OsError error) { s.queue.emplace_back(ProcessError{std::move(error.message)}); };
  const Sink sink = [&](Stream& stream, std::string_view data, bool end) { s.add_line_data(stream, data, end); };
  for (;;) {
    if (!s.queue.empty()) {
      ProcessEvent e = std::move(s.queue.front());
      s.queue.pop_front();
      return e;
    }
    if (s.any_open()) {
      s.pump(sink, on_error);
      continue;
    }
    if (s.terminated_sent) return std::nullopt;
    s.terminated_sent = true;
    return s.reap();
  }
}

std::shared_ptr<KillHandle> Process::kill_handle() const { return std::make_shared<GroupKill>(impl_->child); }

int Process::pid() const { return impl_->child->pid; }

std::expected<ProcessOutput, OsError> run_to_completion(const ProcessCommand& command) {
  auto process = Process::spawn(command);
  if (!process) return std::unexpected(process.error());
  Process::Impl& s = *process->impl_;
  ProcessOutput output;
  std::optional<OsError> failure;
  const ErrorSink on_error = [&](OsError error) {
    if (!failure) failure = std::move(error);
  };
  // Byte for byte and without the line cap: this is how the media information's JSON, one
  // line of many megabytes for a long collection, is read.
  const Sink sink = [&](Stream& stream, std::string_view data, bool) {
    (stream.is_stdout ? output.stdout_bytes : output.stderr_bytes).append(data);
  };
  while (s.any_open()) s.pump(sink, on_error);
  s.terminated_sent = true;
  output.exit_code = s.reap().exit_code;
  if (failure) return std::unexpected(std::move(*failure));
  return output;
}

}  // namespace marqen::platform
