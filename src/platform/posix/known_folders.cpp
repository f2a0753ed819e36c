/*
 * Finds the user's data, download and executable folders on POSIX from XDG environment variables,
 * the user-dirs.dirs file and /proc. Environment values count only when they start with "/";
 * otherwise the lookups fall back to HOME. An unset or empty HOME is the only error from those
 * lookups, while the executable folder fails only when its link cannot be read.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace marqen::platform {
namespace {

std::expected<std::filesystem::path, std::string> home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::unexpected(std::string("the home folder is unknown (HOME is not set)"));
  return std::filesystem::path(h);
}

// A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
std::filesystem::path config_home(const std::filesystem::path& home_dir) {
  const char* c = std::getenv("XDG_CONFIG_HOME");
  if (c && *c == '/') return c;
  return home_dir / ".config";
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs.
std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& home_dir) {
  // A missing file yields no lines and nullopt. A value that neither starts with $HOME nor is
  // absolute is skipped, and later lines are still read.
  std::ifstream in(config_home(home_dir) / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // Surrounding quotes are dropped, so "$HOME/Downloads" in quotes becomes $HOME/Downloads. The
    // $HOME part is then replaced by home_dir, giving /home/me/Downloads for HOME=/home/me.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) return home_dir.string() + value.substr(5);
    if (value.starts_with("/")) return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_root() {
  const char* d = std::getenv("XDG_DATA_HOME");
  if (d && *d == '/') return std::filesystem::path(d);
  auto h = home();
  if (!h) return std::unexpected(h.error());
  return *h / ".local" / "share";
}

std::expected<std::filesystem::path, std::string> downloads_folder() {
  // An absolute XDG_DOWNLOAD_DIR in the environment wins over the user-dirs.dirs file, which wins
  // over ~/Downloads.
  const char* d = std::getenv("XDG_DOWNLOAD_DIR");
  if (d && *d == '/') return std::filesystem::path(d);
  auto h = home();
  if (!h) return std::unexpected(h.error());
  if (auto u = user_dirs_download(*h)) return *u;
  return *h / "Downloads";
}

std::expected<std::filesystem::path, std::string> executable_folder() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running binary. When it cannot be read, the error's
  // message is returned.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe.parent_path();
}

}  // namespace marqen::platform
