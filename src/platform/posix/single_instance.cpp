#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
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

std::optional<std::filesystem::path> runtime_lock_file(std::string_view name, const char* runtime_dir) {
  if (!runtime_dir || *runtime_dir != '/') return std::nullopt;
  // A runtime folder that others may write in (XDG_RUNTIME_DIR=/tmp) is no better than none.
  struct stat st {};
  if (::stat(runtime_dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  return std::filesystem::path(runtime_dir) / lock_file_name(name);
}

std::expected<HeldLock, OsError> lock_in_own_folder(const OwnLockFolder& own_folder, std::string_view file_name) {
  if (!own_folder) return std::unexpected(OsError{std::nullopt, "no folder of the user's own for the lock"});
  auto folder = own_folder();
  if (!folder) return std::unexpected(OsError{std::nullopt, folder.error()});
  std::error_code ec;
  std::filesystem::create_directories(folder->parent_path(), ec);
  if (ec) return std::unexpected(OsError{ec.value(), ec.message()});
  if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
  const auto own_file = *folder / std::string(file_name);
  auto own = open_own_lock_file(own_file);
  if (!own) return std::unexpected(own.error());
  return lock_open_file(*own, own_file);
}

std::expected<HeldLock, OsError> lock_instance_file(const std::filesystem::path& file, const OwnLockFolder& own_folder,
                                                    std::string_view fallback_name) {
  auto fd = open_own_lock_file(file);
  if (fd) return lock_open_file(*fd, file);
  if (!own_folder) return std::unexpected(fd.error());
  return lock_in_own_folder(own_folder, fallback_name);
}

}  // namespace posix

// An flock: the kernel drops it when the process ends, however it ends, so a crashed instance
// never blocks the next start. The descriptor stays open, and the lock held, until then.
// Without a runtime folder the lock is never put in a folder that others may write in (such as
// /tmp): a name there could be planted and removed again to let a second instance in.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name, const OwnLockFolder& own_folder) {
  const auto file_name = posix::lock_file_name(name);
  const auto file = posix::runtime_lock_file(name, std::getenv("XDG_RUNTIME_DIR"));
  auto held = file ? posix::lock_instance_file(*file, own_folder, file_name)
                   : posix::lock_in_own_folder(own_folder, file_name);
  if (!held) return std::unexpected(held.error());
  return held->state;
}

}  // namespace marqen::platform
