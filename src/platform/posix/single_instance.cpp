#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marqen::platform {

// An flock on a file in the user's runtime folder: the kernel drops it when the process ends,
// however it ends, so a crashed instance never blocks the next start. The name's "\" becomes
// "-" to make a file name.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name) {
  std::string dir;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') dir = r;
  else dir = "/tmp";
  std::string file(name);
  for (char& c : file)
    if (c == '\\' || c == '/') c = '-';
  if (dir == "/tmp") file += "-" + std::to_string(getuid());
  const std::string path = dir + "/" + file + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_os_error());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const OsError err = last_os_error();
    ::close(fd);
    if (err.code == EWOULDBLOCK) return InstanceLock::AlreadyRunning;
    return std::unexpected(err);
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return InstanceLock::Acquired;
}

}  // namespace marqen::platform
