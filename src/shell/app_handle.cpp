/*
 * Resolves the application's folders from the platform layer, turning each platform error into a
 * ShellError.
 */
#include "shell/app_handle.hpp"

#include "platform/known_folders.hpp"
#include "util/path_text.hpp"

namespace marqen::shell {

AppHandle AppHandle::create(std::shared_ptr<Host> host, AppInfo info) {
  auto inner = std::make_shared<Inner>();
  inner->host = std::move(host);
  inner->info = std::move(info);
  return AppHandle(std::move(inner));
}

std::expected<std::filesystem::path, ShellError> AppHandle::app_data_dir() const {
  auto root = platform::app_data_root();
  if (!root) return std::unexpected(ShellError{root.error()});
  // The identifier, converted from UTF-8, becomes one folder below the application-data root.
  return *root / path_from_utf8(inner_->info.identifier);
}

std::expected<std::filesystem::path, ShellError> AppHandle::download_dir() const {
  auto dir = platform::downloads_folder();
  if (!dir) return std::unexpected(ShellError{dir.error()});
  return *dir;
}

std::expected<std::filesystem::path, ShellError> AppHandle::companion_dir() const {
  // A set companion_dir wins and is returned as given, even if it does not exist.
  if (!inner_->info.companion_dir.empty()) return inner_->info.companion_dir;
  auto dir = platform::executable_folder();
  if (!dir) return std::unexpected(ShellError{dir.error()});
  // An executable in a folder named deps looks one level up, so bin/deps gives bin.
  if (dir->filename() == "deps") return dir->parent_path();
  return *dir;
}

}  // namespace marqen::shell
