#pragma once
#include <expected>
#include <string_view>

#include "platform/system_error.hpp"

namespace marqen::platform {

enum class InstanceLock {
  Acquired,        // first instance; the lock is held until the process ends
  AlreadyRunning,  // another instance holds it
};

// Takes the per-user single-instance lock of the given name and keeps it for the life of the
// process (never released; the system frees it when the process ends, however it ends).
// Windows: the named mutex itself. POSIX: an advisory lock on a file in the user's runtime folder.
std::expected<InstanceLock, OsError> acquire_single_instance(std::string_view name);

}  // namespace marqen::platform
