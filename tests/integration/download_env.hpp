#pragma once
// What the download tests share: a data folder with the history database, the shared state
// over a recording host, and a small media server on 127.0.0.1 that can send slowly.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/state.hpp"
#include "downloads/job.hpp"
#include "support/download_checks.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

// A short clip made with ffmpeg once per test run (about 150 KB).
const std::string& test_clip();
// A clip of a few kilobytes, for runs of many jobs.
const std::string& tiny_clip();

// A companion folder whose yt-dlp is the real one, except that it answers the self-update
// itself: nothing ever leaves the machine.
// With `count_runs`, every download run also records how many runs were under way when it
// began (the lines of folder/"runs.log"); a run leaves its mark before it ends, so the
// largest number is exact.
void write_companions(const std::filesystem::path& folder, bool count_runs = false);
// The largest number recorded in folder/"runs.log" (0 when none).
int peak_runs(const std::filesystem::path& folder);

// A fresh private home after the program's own setup hook: data folder, "tmp", the history
// database and the state, over a recording host.
struct DownloadEnv {
  // `host` replaces the plain recording host (for tests that act inside an emit); with `parent`,
  // everything lives inside that folder (another volume, say).
  explicit DownloadEnv(std::shared_ptr<RecordingHost> host = nullptr, bool count_runs = false,
                       const std::filesystem::path& parent = {});
  ~DownloadEnv();
  TempDir root;
  std::filesystem::path data_dir, download_dir, companions;
  TestApp test;
  std::shared_ptr<AppState> state;

  downloads::DownloadJob job(const std::string& url, const std::string& title = "Clip") const;
  // Row fields by name, for checks.
  using Row = HistoryRow;
  std::optional<Row> row(const std::string& id) const { return history_row(*state, id); }
  std::vector<RecordedEvent> events_of(const std::string& id) const { return job_events(*test.host, id); }
  bool wait_final(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(120)) const {
    return wait_final_event(*test.host, id, timeout);
  }
  bool tmp_empty() const;
};

// Processes whose command line holds `needle` and that still run (not zombies).
int live_processes_with(const std::string& needle);
// The process group of the first such process, if one runs.
std::optional<int> process_group_of(const std::string& needle);
// Members of a process group that still run.
int live_group_members(int pgid);

}  // namespace marqen::testing
