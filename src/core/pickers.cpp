/*
 * Runs the host's native dialogs through join_blocking_pick, which turns a thrown exception or the
 * host's error into plain text. A failed folder pick becomes an Open error and a failed cookies
 * pick a Cookies error. A chosen cookies file must pass validate_cookie_file before its path is
 * returned.
 */
#include "core/pickers.hpp"

#include <exception>

#include "core/reply.hpp"
#include "core/settings_validation.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen {

// The settings page's picker gives no start folder: the dialog opens where it would by itself.
shell::PickResult pick_download_folder_blocking(const shell::AppHandle& app) {
  return app.host().pick_folder(std::nullopt);
}

shell::PickResult pick_cookies_file_blocking(const shell::AppHandle& app) {
  // Lists files ending in "txt" or "cookies".
  return app.host().pick_file({shell::FileFilter{"Cookies Netscape", {"txt", "cookies"}}});
}

std::expected<std::optional<std::filesystem::path>, std::string> join_blocking_pick(
    const std::function<shell::PickResult()>& pick) {
  // Starts as an empty success so the variable exists before the try; only a value from pick()
  // replaces it.
  shell::PickResult picked = std::optional<std::filesystem::path>{};
  try {
    picked = pick();
  } catch (const std::exception& e) {
    // The dialog task failed instead of answering; its text is the command's error.
    return std::unexpected(std::string(e.what()));
  }
  if (!picked) return std::unexpected(picked.error().message);
  return *picked;
}

Result<std::optional<std::string>> pick_download_folder(const shell::AppHandle& app) {
  auto picked = join_blocking_pick([&] { return pick_download_folder_blocking(app); });
  if (!picked) return std::unexpected(AppError::open(picked.error()));
  // A cancelled dialog yields no path, which the reply writes as null.
  if (!*picked) return std::optional<std::string>{};
  return std::optional<std::string>(path_display(**picked));
}

Result<std::optional<std::string>> pick_cookies_file(const shell::AppHandle& app) {
  auto picked = join_blocking_pick([&] { return pick_cookies_file_blocking(app); });
  if (!picked) return std::unexpected(AppError::cookies(picked.error()));
  if (!*picked) return std::optional<std::string>{};
  // The check gets the UTF-8 form of the path, while the reply shows its display form; a failed
  // check returns the validator's own error.
  if (auto valid = validate_cookie_file(path_to_utf8(**picked)); !valid) return std::unexpected(valid.error());
  return std::optional<std::string>(path_display(**picked));
}

void pick_download_folder_command(shell::Invoke call) {
  send_reply(call.responder, reply_from_result(pick_download_folder(call.app)));
}

void pick_cookies_file_command(shell::Invoke call) {
  send_reply(call.responder, reply_from_result(pick_cookies_file(call.app)));
}

}  // namespace marqen
