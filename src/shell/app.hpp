#pragma once
// Builder and running application, as the program entry assembles them.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"

namespace marqen::shell {

enum class Plugin { Shell, Fs, Dialog, Notification, ClipboardManager };

// The setup hook: runs once on the main thread after the window is created. An error is a
// boxed text that ends start-up.
using SetupHook = std::function<std::expected<void, std::string>(AppHandle& app)>;

class App;

class Builder {
 public:
  static Builder default_builder();
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  std::expected<App, ShellError> build(AppContext context) &&;

  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  App(App&&) noexcept;
  ~App();
  // Runs the event loop on the main thread; returns the process exit code when it ends.
  int run() &&;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace marqen::shell
