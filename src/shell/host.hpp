#pragma once
// The services the shell gives the core, as one interface: the GTK backend implements it
// for the real window; tests use a recording stand-in, so no core code needs a display.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace marqen::shell {

struct FileFilter {
  std::string name;                     // shown in the dialog
  std::vector<std::string> extensions;  // without the dot
};

using PickResult = std::expected<std::optional<std::filesystem::path>, ShellError>;

class Host {
 public:
  virtual ~Host() = default;

  // Broadcasts an event to every window and listener; the payload is JSON text.
  virtual std::expected<void, ShellError> emit(std::string_view event, std::string payload_json) = 0;
  // Desktop notification; the result of showing is not used by anyone.
  virtual void notify(std::string title, std::string body) = 0;
  // Native pickers. Blocking; called from worker threads only, never from the main thread
  // (the dialog itself runs on the main thread). The folder picker opens in `start` when one
  // is given and the dialog can show it, else where the system's dialog opens by itself.
  virtual PickResult pick_folder(const std::optional<std::filesystem::path>& start) = 0;
  virtual PickResult pick_file(std::vector<FileFilter> filters) = 0;
  virtual std::expected<std::string, ShellError> read_clipboard_text() = 0;
  // The shell plugin's open: an address with the system's default handler.
  virtual std::expected<void, ShellError> open_url(std::string_view url) = 0;
  // Shows a file or folder in the file manager / default handler (not waited for).
  virtual std::expected<void, ShellError> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace marqen::shell
