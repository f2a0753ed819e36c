/*
 * Implements the shell's host interface for tests by recording every request under one mutex, and
 * answers dialogs and clipboard reads from the public fields next_pick and clipboard. emit and
 * notify wake wait_for, which rechecks its predicate over the events. The getters return copies,
 * so a test can inspect them while core threads keep recording. make_test_app builds an AppHandle
 * over a fresh host and returns both.
 */
#include "support/recording_host.hpp"

namespace marqen::testing {

std::expected<void, shell::ShellError> RecordingHost::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // Both the parsed payload and the raw text are kept, so a test can check either.
  events_.push_back({std::string(event), Json::parse(payload_json), payload_json});
  // notify_all wakes every waiting test, and each one rechecks its own predicate.
  cv_.notify_all();
  return {};
}

void RecordingHost::notify(std::string title, std::string body) {
  std::lock_guard lock(mutex_);
  notifications_.push_back({std::move(title), std::move(body)});
  cv_.notify_all();
}

shell::PickResult RecordingHost::pick_folder(const std::optional<std::filesystem::path>& start) {
  std::lock_guard lock(mutex_);
  folder_picks_.push_back(start);
  // Folder and file dialogs both answer with the current next_pick.
  return next_pick;
}

shell::PickResult RecordingHost::pick_file(std::vector<shell::FileFilter> filters) {
  std::lock_guard lock(mutex_);
  file_picks_.push_back(std::move(filters));
  return next_pick;
}

std::expected<std::string, shell::ShellError> RecordingHost::read_clipboard_text() {
  std::lock_guard lock(mutex_);
  // Always succeeds, with the stored text.
  return clipboard;
}

std::expected<void, shell::ShellError> RecordingHost::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  return {};
}

std::expected<void, shell::ShellError> RecordingHost::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  paths_.push_back(path);
  return {};
}

std::vector<RecordedEvent> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller holds a snapshot that later events do not change.
  return events_;
}

std::vector<RecordedEvent> RecordingHost::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  // Keeps arrival order.
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<RecordedNotification> RecordingHost::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::string> RecordingHost::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::filesystem::path> RecordingHost::opened_paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

std::vector<std::vector<shell::FileFilter>> RecordingHost::file_picks() const {
  std::lock_guard lock(mutex_);
  return file_picks_;
}

std::vector<std::optional<std::filesystem::path>> RecordingHost::folder_picks() const {
  std::lock_guard lock(mutex_);
  return folder_picks_;
}

// Delegates with an empty companion folder.
TestApp make_test_app() { return make_test_app({}); }

TestApp make_test_app(std::filesystem::path companion_dir) {
  auto host = std::make_shared<RecordingHost>();
  auto app = shell::AppHandle::create(host, {"com.marqen.desktop", "Marqen", "0.1.1", std::move(companion_dir)});
  return {host, app};
}

}  // namespace marqen::testing
