/*
 * Builds the shared fixtures of the download integration tests: ffmpeg-made clips made once per
 * run, a yt-dlp wrapper script that can log how many runs overlap, a DownloadEnv that prepares a
 * private home and companions, starts a test app, runs the setup hook and waits for the runtime to
 * go idle, and /proc scans that count live processes. DownloadEnv's members are initialised in the
 * header's declaration order, so the home and companion folder exist before the app is created.
 */
#include "integration/download_env.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "support/command_call.hpp"
#include "platform/process.hpp"
#include "util/uuid.hpp"

namespace marqen::testing {

namespace {

// Renders ffmpeg's lavfi test pattern into an MP4 inside a local TempDir and returns the file's
// bytes, so only the string outlives the call.
std::string make_clip(const std::string& seconds, const std::string& size, const std::string& bitrate) {
  TempDir dir;
  const auto file = dir.path() / "clip.mp4";
  auto r = platform::run_to_completion(
      {"/usr/bin/ffmpeg",
       {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-t", seconds,
        "-c:v", "libx264", "-b:v", bitrate, "-pix_fmt", "yuv420p", "-movflags", "+faststart", file.string()},
       std::nullopt});
  // Every download test needs the clip, so a missing ffmpeg or a non-zero exit ends the whole test
  // process.
  if (!r || r->exit_code != 0) std::abort();
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

const std::string& test_clip() {
  // A function-local static is built on the first call only; later calls reuse the same bytes.
  static const std::string clip = make_clip("6", "320x240", "200k");
  return clip;
}

const std::string& tiny_clip() {
  static const std::string clip = make_clip("0.2", "64x48", "20k");
  return clip;
}

void write_companions(const std::filesystem::path& folder, bool count_runs) {
  std::filesystem::create_directories(folder);
  const auto real = std::filesystem::path(MARQEN_BINARY_DIR) / "yt-dlp";
  // A first argument of --update-to is answered by the script itself with exit 0, so the real
  // binary never runs an update; any other arguments fall through.
  std::string script = "case \"$1\" in --update-to) echo 'stand-in: no update'; exit 0;; esac\n";
  if (!count_runs) {
    // exec replaces the shell, so the real yt-dlp keeps the script's pid and its exit status
    // becomes the run's.
    script += "exec '" + real.string() + "' \"$@\"";
  } else {
    const auto dir = folder.string();
    std::filesystem::create_directories(folder / "running");
    // Under an flock on the lock file, each run creates a marker named after its shell pid, then
    // appends the marker count, its own included, to runs.log. The lock makes create-and-count
    // atomic, so two overlapping runs log 1 then 2. The marker is removed only after the real
    // yt-dlp exits, and its exit code is passed on.
    script += "d='" + dir + "'\n"
              "( flock 9; : > \"$d/running/$$\"; ls \"$d/running\" | wc -l >> \"$d/runs.log\" ) 9> \"$d/lock\"\n"
              "'" + real.string() + "' \"$@\"\ncode=$?\nrm -f \"$d/running/$$\"\nexit $code";
  }
  write_script(folder / "yt-dlp", script);
}

int peak_runs(const std::filesystem::path& folder) {
  std::ifstream in(folder / "runs.log");
  int peak = 0;
  // Reads integers until extraction fails; a missing log leaves 0. For a log of 1, 2, 1 the result
  // is 2.
  for (int n; in >> n;) peak = std::max(peak, n);
  return peak;
}

namespace {

// Without a host the default test app is built; otherwise the given host is wrapped with the app's
// identity and the companions folder.
TestApp app_over(std::shared_ptr<RecordingHost> host, const std::filesystem::path& companions) {
  if (!host) return make_test_app(companions);
  return {host, shell::AppHandle::create(host, {"com.marqen.desktop", "Marqen", "0.1.1", companions})};
}

std::filesystem::path private_home(const std::filesystem::path& root, bool count_runs) {
  use_private_home(root);
  write_companions(root / "companions", count_runs);
  return root / "companions";
}

}  // namespace

// An empty parent puts the root in the system temp folder. companions is passed to app_over after
// it is initialised, because it is declared before test.
DownloadEnv::DownloadEnv(std::shared_ptr<RecordingHost> host, bool count_runs, const std::filesystem::path& parent)
    : root(parent.empty() ? std::filesystem::temp_directory_path() : parent),
      data_dir(root.path() / "data" / "com.marqen.desktop"),
      download_dir(root.path() / "downloads" / "Marqen"),
      companions(private_home(root.path(), count_runs)),
      test(app_over(std::move(host), companions)) {
  std::filesystem::create_directories(download_dir);
  // Without a set-up app no check can run, so the failure is recorded and the process ends.
  if (auto ok = setup_app(test.app); !ok) {
    ADD_FAILURE() << ok.error();
    std::abort();
  }
  state = test.app.try_state<AppState>();
  test.app.runtime().wait_idle();  // the self-update
}

// Waiting here, before the members are destroyed, lets runtime work finish while the folders and
// state still exist.
DownloadEnv::~DownloadEnv() { test.app.runtime().wait_idle(); }

// Each call draws a new UUID, so jobs for one link still have distinct ids; the selection,
// template, title and thumbnail are the values the tests check against.
downloads::DownloadJob DownloadEnv::job(const std::string& url, const std::string& title) const {
  downloads::DownloadJob j;
  j.id = new_uuid_v4();
  j.title = title;
  j.url = url;
  j.folder = download_dir;
  j.selection = "b";
  j.template_ = "%(title).180B [%(id)s].%(ext)s";
  j.thumbnail = "https://img.example/t.jpg";
  return j;
}

bool DownloadEnv::tmp_empty() const {
  std::error_code ec;
  // With the error_code overload, a missing or unreadable tmp gives false instead of throwing.
  return std::filesystem::is_empty(data_dir / "tmp", ec);
}

namespace {

struct ProcInfo {
  int pid = 0;
  char state = 0;
  int pgid = 0;
  std::string cmdline;
};

// /proc files of a process that ends while they are read fail to read; never throw for it.
std::string read_proc_file(const std::filesystem::path& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

std::vector<ProcInfo> processes() {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string s = read_proc_file(entry.path() / "stat");
    // The command name in stat sits in parentheses and may hold spaces or ')', so parsing starts
    // after the last ')': state, parent pid, then process group.
    const auto close = s.rfind(')');
    // A process that ended while being read leaves a short or empty stat and is skipped.
    if (close == std::string::npos || close + 2 >= s.size()) continue;
    std::istringstream rest(s.substr(close + 2));
    ProcInfo p;
    p.pid = std::stoi(name);
    int ppid = 0;
    rest >> p.state >> ppid >> p.pgid;
    // cmdline holds NUL-separated arguments; a needle without NUL can only match inside one
    // argument.
    p.cmdline = read_proc_file(entry.path() / "cmdline");
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

int live_processes_with(const std::string& needle) {
  int count = 0;
  for (const auto& p : processes())
    if (p.state != 'Z' && p.cmdline.find(needle) != std::string::npos) ++count;
  return count;
}

std::optional<int> process_group_of(const std::string& needle) {
  for (const auto& p : processes())
    if (p.state != 'Z' && p.cmdline.find(needle) != std::string::npos) return p.pgid;
  return std::nullopt;
}

int live_group_members(int pgid) {
  int count = 0;
  for (const auto& p : processes())
    if (p.state != 'Z' && p.pgid == pgid) ++count;
  return count;
}

}  // namespace marqen::testing
