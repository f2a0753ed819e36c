#pragma once
// Unpacking a ZIP archive into a folder: the downloaded ffmpeg build.
// Windows: PowerShell's Expand-Archive, started without a console window. POSIX: libarchive
// with the secure extraction flags (no absolute paths, no "..", no links leading out).
#include <expected>
#include <filesystem>

#include "platform/system_error.hpp"

namespace marqen::platform {

struct UnpackFailure {
  enum class Kind {
    NotRun,   // the unpacker could not be started or waited for: `error` is the system's
    Refused,  // it ran and failed (Windows: a non-zero exit code; POSIX: libarchive's error)
  };
  Kind kind;
  OsError error;
};

// Unpacks every entry of `archive` below `destination` (an existing folder), replacing files
// that are there already.
std::expected<void, UnpackFailure> unpack_zip(const std::filesystem::path& archive,
                                              const std::filesystem::path& destination);

}  // namespace marqen::platform
