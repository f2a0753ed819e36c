#pragma once
// A stand-in for the window's services that records what the core asked of it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/host.hpp"
#include "util/json.hpp"

namespace marqen::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
  std::string raw;  // the JSON text as the core wrote it
};

struct RecordedNotification {
  std::string title;
  std::string body;
};

class RecordingHost : public shell::Host {
 public:
  std::expected<void, shell::ShellError> emit(std::string_view event, std::string payload_json) override;
  void notify(std::string title, std::string body) override;
  shell::PickResult pick_folder(const std::optional<std::filesystem::path>& start) override;
  shell::PickResult pick_file(std::vector<shell::FileFilter> filters) override;
  std::expected<std::string, shell::ShellError> read_clipboard_text() override;
  std::expected<void, shell::ShellError> open_url(std::string_view url) override;
  std::expected<void, shell::ShellError> open_path(const std::filesystem::path& path) override;

  // What the stand-in answers.
  shell::PickResult next_pick = std::optional<std::filesystem::path>{};
  std::string clipboard;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<RecordedNotification> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::filesystem::path> opened_paths() const;
  std::vector<std::vector<shell::FileFilter>> file_picks() const;
  // The start folder of each folder dialog asked for, in order.
  std::vector<std::optional<std::filesystem::path>> folder_picks() const;

  // Waits until the predicate over the recorded events holds, or the timeout passes.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::vector<RecordedNotification> notifications_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> paths_;
  std::vector<std::vector<shell::FileFilter>> file_picks_;
  std::vector<std::optional<std::filesystem::path>> folder_picks_;
};

// An application handle over a fresh recording host.
struct TestApp {
  std::shared_ptr<RecordingHost> host;
  shell::AppHandle app;
};
TestApp make_test_app();
// The same, with the companion executables (yt-dlp, qjs) looked up in `companion_dir`.
TestApp make_test_app(std::filesystem::path companion_dir);

}  // namespace marqen::testing
