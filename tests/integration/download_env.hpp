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
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace marqen::testing {

class MediaServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    std::string content_type = "video/mp4";
    std::size_t bytes_per_second = 0;  // 0: as fast as possible
  };
  MediaServer();
  ~MediaServer();
  void add(const std::string& path, Route route);
  std::string url(const std::string& path) const;
  int requests(const std::string& path) const;

 private:
  void serve(int fd);
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> counts_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// A short clip made with ffmpeg once per test run (about 150 KB).
const std::string& test_clip();

// A fresh private home with the data folder, "tmp", the history database and the state.
struct DownloadEnv {
  // `host` replaces the plain recording host (for tests that act inside an emit).
  explicit DownloadEnv(std::shared_ptr<RecordingHost> host = nullptr);
  ~DownloadEnv();
  TempDir root;
  std::filesystem::path data_dir, download_dir;
  TestApp test;
  std::shared_ptr<AppState> state;

  downloads::DownloadJob job(const std::string& url, const std::string& title = "Clip") const;
  // Row fields by name, for checks.
  struct Row {
    std::int64_t status = -1;
    std::optional<std::string> file_name, path, error_code, error_message, template_, selection, trim_range;
    std::optional<std::int64_t> size;
    std::string created_at, updated_at;
  };
  std::optional<Row> row(const std::string& id) const;
  std::vector<RecordedEvent> events_of(const std::string& id) const;
  bool wait_final(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(120)) const;
  bool tmp_empty() const;
};

// Processes whose command line holds `needle` and that still run (not zombies).
int live_processes_with(const std::string& needle);
// The process group of the first such process, if one runs.
std::optional<int> process_group_of(const std::string& needle);
// Members of a process group that still run.
int live_group_members(int pgid);

}  // namespace marqen::testing
