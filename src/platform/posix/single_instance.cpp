#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/posix/instance_lock.hpp"

namespace marqen::platform {
namespace posix {
namespace {

// Opens the lock file, creating it for the user alone. A predictable name in a shared folder
// can be planted by anyone: a link there would lead the open elsewhere, and another user's
// file (or one that others may open) would let them hold the lock and keep every start out.
std::expected<int, OsError> open_own_lock_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_os_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const OsError err = last_os_error();
    ::close(fd);
    return std::unexpected(err);
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return std::unexpected(OsError{std::nullopt, file.string() + " is not a file of this user alone"});
  }
  return fd;
}

std::expected<HeldLock, OsError> lock_open_file(int fd, const std::filesystem::path& file) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const OsError err = last_os_error();
    ::close(fd);
    if (err.code == EWOULDBLOCK) return HeldLock{InstanceLock::AlreadyRunning, file, -1};
    return std::unexpected(err);
  }
  return HeldLock{InstanceLock::Acquired, file, fd};
}

}  // namespace

std::string lock_file_name(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == '\\' || c == '/') c = '-';
  return file + ".lock";
}

std::filesystem::path runtime_lock_file(std::string_view name, const char* runtime_dir, uid_t uid) {
  const std::string dir = runtime_dir && *runtime_dir == '/' ? runtime_dir : "/tmp";
  if (dir == "/tmp") return std::filesystem::path(dir) / lock_file_name(std::string(name) + "-" + std::to_string(uid));
  return std::filesystem::path(dir) / lock_file_name(name);
}

std::expected<HeldLock, OsError> lock_instance_file(const std::filesystem::path& file, const OwnLockFolder& own_folder,
                                                    std::string_view fallback_name) {
  auto fd = open_own_lock_file(file);
  if (fd) return lock_open_file(*fd, file);
  if (!own_folder) return std::unexpected(fd.error());
  auto folder = own_folder();
  if (!folder) return std::unexpected(OsError{std::nullopt, folder.error()});
  std::error_code ec;
  std::filesystem::create_directories(folder->parent_path(), ec);
  if (ec) return std::unexpected(OsError{ec.value(), ec.message()});
  if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
  const auto own_file = *folder / std::string(fallback_name);
  auto own = open_own_lock_file(own_file);
  if (!own) return std::unexpected(own.error());
  return lock_open_file(*own, own_file);
}

}  // namespace posix

// An flock: the kernel drops it when the process ends, however it ends, so a crashed instance
// never blocks the next start. The descriptor stays open, and the lock held, until then.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name, const OwnLockFolder& own_folder) {
  const auto file = posix::runtime_lock_file(name, std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  auto held = posix::lock_instance_file(file, own_folder, posix::lock_file_name(name));
  if (!held) return std::unexpected(held.error());
  return held->state;
}

}  // namespace marqen::platform
