#include "platform/open_path.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace marqen::platform {
namespace {

// Starts the desktop's opener with one argument and does not wait for it; a thread of its own
// reaps it so no zombie is left behind.
std::expected<void, OsError> spawn_opener(const std::string& target) {
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_from_code(rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

std::expected<void, OsError> open_in_file_manager(const std::filesystem::path& path) {
  return spawn_opener(path.string());
}

std::expected<void, OsError> open_with_default_handler(std::string_view address) {
  return spawn_opener(std::string(address));
}

}  // namespace marqen::platform
