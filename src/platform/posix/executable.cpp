/*
 * Copies and finds runnable programs on POSIX and flushes files and folders to disk.
 * copy_executable streams the bytes from one descriptor to another, then sets mode 0755
 * explicitly. system_program walks a colon-separated list of folders and returns the first
 * absolute match that is a regular file the user may run. sync_file and sync_folder each open
 * their target read-only and fsync it; the folder form makes entries created or renamed in that
 * folder durable.
 */
#include "platform/executable.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/unique_fd.hpp"

namespace marqen::platform {
using posix::UniqueFd;

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

// Both descriptors are closed by UniqueFd on every early return. A failure part-way leaves `to`
// truncated or partly written.
std::expected<void, OsError> copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(last_os_error());
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (out.get() < 0) return std::unexpected(last_os_error());
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    // write may take fewer bytes than asked, so the rest of the chunk is written in a loop. With n
    // = 65536 and a first write of 40000, the next call writes the remaining 25536 from buffer +
    // 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_os_error());
      }
      done += w;
    }
  }
  // The mode given at creation passes through the umask, and a file that was there keeps its own.
  if (::fchmod(out.get(), 0755) != 0) return std::unexpected(last_os_error());
  // Close is checked because a write error can surface only when the file is closed.
  if (!out.close()) return std::unexpected(last_os_error());
  return {};
}

// An explicit `search_path` replaces PATH. With neither, `folders` stays empty; its one entry is
// relative, so the result is nullopt.
std::optional<std::filesystem::path> system_program(std::string_view stem, std::optional<std::string_view> search_path) {
  std::string_view folders;
  if (search_path) folders = *search_path;
  else if (const char* path = std::getenv("PATH")) folders = path;
  for (;;) {
    const auto colon = folders.find(':');
    // A relative entry, the empty one included, would run whatever lies in the folder the
    // program was started from.
    const std::filesystem::path folder(std::string(folders.substr(0, colon)));
    if (folder.is_absolute()) {
      const auto file = folder / stem;
      struct stat info {};
      if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
    }
    // With "/usr/bin:/bin", the first pass tests /usr/bin/<stem>, the prefix "/usr/bin:" is
    // dropped, and the second pass tests /bin/<stem>. The last entry has no colon, which ends the
    // loop.
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

CompanionUpdate companion_update() { return CompanionUpdate::OnCopy; }

std::expected<void, OsError> sync_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(last_os_error());
  return {};
}

std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace marqen::platform
