#include "app/run_desktop_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "core/error.hpp"
#include "platform/known_folders.hpp"
#include "platform/single_instance.hpp"
#include "shell/app.hpp"

namespace marqen {
namespace {

constexpr std::string_view kInstanceName = "Local\\MarqenDesktopSingleton";
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  shell::AssetStore assets;
  std::expected<shell::AppContext, std::string> result = std::unexpected(std::string());
};

// Builds the context on a thread with an 8 MiB stack, as the shell's context builder expects.
std::expected<shell::AppContext, std::string> build_context_on_thread() {
  ContextJob job{shell::embedded_asset_store()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ContextJob*>(p);
        pthread_setname_np(pthread_self(), "marqen-context");
        j->result = build_app_context(j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    const auto err = platform::os_error_from_code(rc);
    fatal(fmt::format("unable to create thread with 8MiB stack: Os {{ code: {}, message: {} }}", rc,
                      json_quote(err.message)));
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// The lock is the data folder's: every start on one data folder meets it (POSIX).
std::expected<std::filesystem::path, std::string> lock_folder() {
  auto root = platform::app_data_root();
  if (!root) return std::unexpected(root.error());
  return *root / std::string(kAppIdentifier) / "lock";
}

}  // namespace

int run_desktop_app() {
  // 1. Single instance: nothing of ours runs, and no file of ours is touched, before this.
  if (auto lock = platform::acquire_single_instance(kInstanceName, lock_folder); !lock) {
    std::fputs(("Không thể tạo khóa single-instance: " + io_error_text(lock.error()) + "\n").c_str(), stderr);
  } else if (*lock == platform::InstanceLock::AlreadyRunning) {
    std::_Exit(0);
  }

  // 2-5. Assemble the shell.
  auto builder = shell::Builder::default_builder();
  builder.plugin(shell::Plugin::Shell)
      .plugin(shell::Plugin::Fs)
      .plugin(shell::Plugin::Dialog)
      .plugin(shell::Plugin::Notification)
      .plugin(shell::Plugin::ClipboardManager)
      .setup(setup_app)
      .invoke_handler(dispatch_command);

  // 6. The context.
  auto context = build_context_on_thread();
  if (!context) fatal(context.error());

  // 7. The application.
  auto app = std::move(builder).build(std::move(*context));
  if (!app) fatal("failed to run Marqen desktop: " + shell::shell_error_debug(app.error()));

  // 8. Run: the window "main" is created, then the setup hook runs.
  return std::move(*app).run();
}

}  // namespace marqen
