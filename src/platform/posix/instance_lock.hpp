#pragma once
// The parts of the POSIX single-instance lock, apart so that tests can point them at folders
// of their own.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace marqen::platform::posix {

// The lock's file name: the name with "\" and "/" made "-", and ".lock".
std::string lock_file_name(std::string_view name);

// The lock file in the user's runtime folder, $XDG_RUNTIME_DIR when it is an absolute path to
// a folder of the user's that no one else may write in; nothing without one.
std::optional<std::filesystem::path> runtime_lock_file(std::string_view name, const char* runtime_dir);

struct HeldLock {
  InstanceLock state;
  std::filesystem::path file;  // the file that was locked, or found locked
  int fd = -1;                 // holds the lock while state is Acquired, else -1
};

// Locks `file` when it is safely the user's own: opened without following a link, and a
// regular file of this user that nobody else may open. Otherwise the lock is taken on
// `own_folder()` / `fallback_name`, the folder made for the user alone when missing; a failure
// there is the error.
std::expected<HeldLock, OsError> lock_instance_file(const std::filesystem::path& file, const OwnLockFolder& own_folder,
                                                    std::string_view fallback_name);

// Locks `own_folder()` / `file_name`, the folder made for the user alone when missing.
std::expected<HeldLock, OsError> lock_in_own_folder(const OwnLockFolder& own_folder, std::string_view file_name);

}  // namespace marqen::platform::posix
