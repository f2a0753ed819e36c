#include "platform/single_instance.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/instance_lock.hpp"
#include "platform/posix/unique_fd.hpp"

namespace marqen::platform {
namespace posix {
namespace {

constexpr mode_t kOpenToOthers = S_IRWXG | S_IRWXO;
// A start that meets another start mending the same entry tries again; past this the entry
// keeps changing under it, and the lock is not had.
constexpr int kAttempts = 4;


OsError not_own(const std::filesystem::path& path, std::string_view what) {
  return OsError{std::nullopt, path.string() + " " + std::string(what)};
}

// The lock folder, opened without following a link, of this user and for them alone. The
// descriptor keeps the folder that was checked: the file is opened in it, whatever is put at
// its name meanwhile.
std::expected<int, OsError> open_lock_folder(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
      // A link, a file or a pipe at the folder's name, left in the user's own data folder: the
      // name is the program's, and what stands there is taken away (a link's target stays).
      if (errno != ELOOP && errno != ENOTDIR) return std::unexpected(last_os_error());
      if (::unlink(folder.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
      continue;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return std::unexpected(last_os_error());
    // Another user's folder is theirs to keep: the lock cannot be had there.
    if (st.st_uid != ::geteuid()) return std::unexpected(not_own(folder, "is not a folder of this user"));
    if ((st.st_mode & kOpenToOthers) != 0 && ::fchmod(dir.get(), 0700) != 0) return std::unexpected(last_os_error());
    return dir.release();
  }
  return std::unexpected(not_own(folder, "keeps changing"));
}

// The lock file in the folder, a regular file of this user's alone.
std::expected<int, OsError> open_lock_file(int dir, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) != 0) return std::unexpected(last_os_error());
    if (fd.get() >= 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      if ((st.st_mode & kOpenToOthers) != 0 && ::fchmod(fd.get(), 0600) != 0) return std::unexpected(last_os_error());
      return fd.release();
    }
    if (fd.get() < 0 && errno != ELOOP && errno != EISDIR) return std::unexpected(last_os_error());
    // In a folder of the user's alone only they (or root) can have put anything else there: a
    // link, a folder, a pipe, another user's file. It makes way for the lock file.
    const bool folder = fd.get() < 0 ? errno == EISDIR : S_ISDIR(st.st_mode);
    if (::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
      return std::unexpected(last_os_error());
  }
  return std::unexpected(not_own(file, "keeps changing"));
}

}  // namespace

std::string lock_file_name(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == '\\' || c == '/') c = '-';
  return file + ".lock";
}

std::expected<HeldLock, OsError> lock_in_folder(const std::filesystem::path& folder, std::string_view file_name) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(OsError{ec.value(), ec.message()});
  auto dir = open_lock_folder(folder);
  if (!dir) return std::unexpected(dir.error());
  UniqueFd dir_fd(*dir);
  auto fd = open_lock_file(dir_fd.get(), folder / std::string(file_name));
  if (!fd) return std::unexpected(fd.error());
  UniqueFd file(*fd);
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return HeldLock{InstanceLock::AlreadyRunning, -1};
    return std::unexpected(last_os_error());
  }
  return HeldLock{InstanceLock::Acquired, file.release()};
}

}  // namespace posix

// An flock on a file in the data folder's own lock folder: every start of the user on that
// data folder meets it, whatever its environment says of runtime folders. The kernel drops it
// when the process ends, however it ends, so a crashed instance never blocks the next start;
// the descriptor stays open, and the lock held, until then.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name, const LockFolder& lock_folder) {
  if (!lock_folder) return std::unexpected(OsError{std::nullopt, "no data folder for the lock"});
  auto folder = lock_folder();
  if (!folder) return std::unexpected(OsError{std::nullopt, folder.error()});
  auto held = posix::lock_in_folder(*folder, posix::lock_file_name(name));
  if (!held) return std::unexpected(held.error());
  return held->state;
}

}  // namespace marqen::platform
