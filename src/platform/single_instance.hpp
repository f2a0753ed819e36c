#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/system_error.hpp"

namespace marqen::platform {

enum class InstanceLock {
  Acquired,        // first instance; the lock is held until the process ends
  AlreadyRunning,  // another instance holds it
};

// The folder that holds the lock (POSIX): the data folder's own "lock"; the error is a text of
// the resolver's own.
using LockFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// Takes the per-user single-instance lock of the given name and keeps it for the life of the
// process (never released; the system frees it when the process ends, however it ends).
// Windows: the named mutex itself; `lock_folder` is not used. POSIX: an advisory lock on a
// file of that name in `lock_folder()`, so one instance runs per user and data folder; the
// folder and the file are made for the user alone, and mended when they are not (see
// platform/posix/instance_lock.hpp). Without a folder the lock cannot be had.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name,
                                                             const LockFolder& lock_folder = {});

}  // namespace marqen::platform
