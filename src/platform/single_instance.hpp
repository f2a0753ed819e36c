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

// A folder of the user's own for the lock (POSIX), asked for when there is no runtime folder or
// the file found there cannot be trusted; the error is a text of the resolver's own.
using OwnLockFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// Takes the per-user single-instance lock of the given name and keeps it for the life of the
// process (never released; the system frees it when the process ends, however it ends).
// Windows: the named mutex itself; `own_folder` is not used. POSIX: an advisory lock on a file
// in the user's runtime folder, or on a file in `own_folder` when there is none
// ($XDG_RUNTIME_DIR unset) or the file found there is not safely the user's own (a link,
// another user's file).
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name,
                                                             const OwnLockFolder& own_folder = {});

}  // namespace marqen::platform
