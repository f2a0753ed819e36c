#include "platform/open_path.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace marqen::platform {
namespace {

// The desktop's openers, tried in order: the first that can be started wins. Each shows a
// folder in the file manager and opens a file or an address with its default handler.
constexpr std::array<std::array<const char*, 2>, 2> kOpeners = {{{"xdg-open", nullptr}, {"gio", "open"}}};

// Starts the opener in a session of its own, detached from ours, with no shell in between;
// a waiter thread reaps it so that no zombie stays behind.
std::expected<void, OsError> start_detached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error_from_code(rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<void, OsError> open_with_opener(const std::string& target) {
  std::expected<void, OsError> result = std::unexpected(os_error_from_code(ENOENT));
  for (const auto& opener : kOpeners) {
    std::vector<std::string> args;
    for (const char* part : opener)
      if (part) args.emplace_back(part);
    args.push_back(target);
    result = start_detached(args);
    // Only a missing opener moves on to the next one.
    if (result || result.error().code != ENOENT) return result;
  }
  return result;
}

}  // namespace

std::expected<void, OsError> open_in_file_manager(const std::filesystem::path& path) {
  // A relative name that starts with "-" must not read as an option of the opener.
  return open_with_opener(path.is_absolute() ? path.string() : (std::filesystem::path(".") / path).string());
}

std::expected<void, OsError> open_with_default_handler(std::string_view address) {
  return open_with_opener(std::string(address));
}

}  // namespace marqen::platform
