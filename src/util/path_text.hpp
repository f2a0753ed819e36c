#pragma once
// Paths as the core's UTF-8 texts, the same way on every system: POSIX paths are bytes,
// Windows paths UTF-16, and std::filesystem's narrow forms (string(), a path made from a
// std::string) use the Windows code page there, which cannot hold every name.
#include <filesystem>
#include <string>
#include <string_view>

namespace marqen {

// The path from UTF-8 text (an invalid sequence becomes U+FFFD first).
std::filesystem::path path_from_utf8(std::string_view text);

// The path's name as UTF-8, for programs and libraries that take UTF-8 names (SQLite, the
// arguments of yt-dlp): POSIX bytes unchanged; Windows UTF-16 converted, an unpaired surrogate
// becoming U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// The path as valid UTF-8 for messages and replies: every sequence that is not valid Unicode
// replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace marqen
