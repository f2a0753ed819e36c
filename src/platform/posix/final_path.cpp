/*
 * Resolves a path to an absolute form with every link, "." and ".." followed. The path must exist;
 * otherwise the error is returned.
 */
#include "platform/final_path.hpp"

namespace marqen::platform {

std::expected<std::filesystem::path, std::error_code> final_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(ec);
  return c;
}

}  // namespace marqen::platform
