#pragma once
// The parts of the POSIX single-instance lock, apart so that tests can point them at folders
// of their own.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace marqen::platform::posix {

// The lock's file name: the name with "\" and "/" made "-", and ".lock".
std::string lock_file_name(std::string_view name);

struct HeldLock {
  InstanceLock state;
  int fd = -1;  // holds the lock while state is Acquired, else -1
};

// Locks `folder` / `file_name`. The folder is made (0700) when missing; one of the user's own
// with wider modes is narrowed to 0700, and anything else in its place (a link, a file) is
// removed and the folder made anew. In the folder, the file is made (0600) when missing, a
// file of the user's own is narrowed to 0600, and anything else there (a link, a pipe,
// another user's file) is replaced. The error is what could not be had: a folder of another
// user's, a parent that cannot be made, the system refusing.
std::expected<HeldLock, OsError> lock_in_folder(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace marqen::platform::posix
