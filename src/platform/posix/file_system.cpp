/*
 * Wraps std::filesystem and rename on POSIX, reporting failures as error codes instead of
 * exceptions. Paths pass through unchanged and no device names are reserved here, so system_path
 * and device_name_in do nothing. remove_tree relies on is_missing_path_error so that a tree that
 * is already gone counts as removed.
 */
#include "platform/file_system.hpp"

#include <cerrno>
#include <cstdio>

namespace marqen::platform {

std::filesystem::path system_path(const std::filesystem::path& path) { return path; }

// Any error during the check, such as a parent that cannot be searched, reads as absent.
bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::expected<std::uint64_t, std::error_code> file_size(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec);
  return size;
}

// symlink_status looks at a link itself, so a link to a folder is removed as a link while a real
// folder is refused. When remove returns false with no error, nothing was there, which is reported
// as a missing file.
std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return std::unexpected(ec);
  if (status.type() == std::filesystem::file_type::directory)
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!std::filesystem::remove(path, ec)) {
    if (ec) return std::unexpected(ec);
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return {};
}

std::expected<void, std::error_code> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

// A missing path, or a component that is not a folder, counts as already removed.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && !is_missing_path_error(ec)) return std::unexpected(ec);
  return {};
}

// ::rename replaces an existing `to` in one step. Across file systems it fails with EXDEV, which
// is_cross_volume_error detects.
std::expected<void, std::error_code> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

bool is_cross_volume_error(const std::error_code& error) { return error == std::errc::cross_device_link; }

bool is_missing_path_error(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::optional<std::string> device_name_in(const std::filesystem::path&) { return std::nullopt; }

}  // namespace marqen::platform
