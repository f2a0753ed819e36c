#pragma once
// The shell's services for the core over GTK: events to the page, desktop notifications,
// native pickers, the clipboard and the desktop's handlers.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/host.hpp"

namespace marqen::shell::gtk {

class MainWindow;

class GtkHost final : public Host, public std::enable_shared_from_this<GtkHost> {
 public:
  explicit GtkHost(std::string app_name);

  // Main thread: the window that events go to and dialogs sit on. Events emitted before the
  // window exists reach no listener (there is none yet).
  void attach(MainWindow* window);

  std::expected<void, ShellError> emit(std::string_view event, std::string payload_json) override;
  void notify(std::string title, std::string body) override;
  PickResult pick_folder(const std::optional<std::filesystem::path>& start) override;
  PickResult pick_file(std::vector<FileFilter> filters) override;
  std::expected<std::string, ShellError> read_clipboard_text() override;
  std::expected<void, ShellError> open_url(std::string_view url) override;
  std::expected<void, ShellError> open_path(const std::filesystem::path& path) override;

 private:
  PickResult pick(bool folder, std::optional<std::filesystem::path> start, std::vector<FileFilter> filters);

  std::string app_name_;
  MainWindow* window_ = nullptr;  // main thread only
  std::mutex notify_mutex_;       // libnotify keeps one process-wide connection
  bool notify_ready_ = false;
};

// Reads the clipboard's text without blocking the main thread; `done` runs on the main thread.
// Main thread only.
void request_clipboard_text(std::function<void(std::expected<std::string, ShellError>)> done);

}  // namespace marqen::shell::gtk
