/*
 * Locates companion executables in the folder the shell reports. Each lookup has an "_in" form
 * that takes the folder directly. The AppHandle forms ask companion_dir first: yt-dlp passes on
 * its failure, and QuickJS treats it as absent.
 */
#include "downloads/ytdlp_sidecar.hpp"

#include "platform/executable.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace marqen::downloads {

platform::ProcessCommand ytdlp_sidecar_in(const std::filesystem::path& folder) {
  // The platform's executable file name in that folder, with an empty argument list.
  return platform::ProcessCommand{folder / path_from_utf8(platform::executable_file_name("yt-dlp")), {}, std::nullopt};
}

std::expected<platform::ProcessCommand, shell::ShellError> ytdlp_sidecar(const shell::AppHandle& app) {
  auto folder = app.companion_dir();
  if (!folder) return std::unexpected(folder.error());
  return ytdlp_sidecar_in(*folder);
}

std::optional<std::string> quickjs_runtime_arg_in(const std::filesystem::path& folder) {
  const auto qjs = folder / path_from_utf8(platform::executable_file_name("qjs"));
  std::error_code ec;
  // An error while checking is treated the same as the file not being there.
  if (!std::filesystem::exists(qjs, ec)) return std::nullopt;
  return "quickjs:" + path_display(qjs);
}

std::optional<std::string> quickjs_runtime_arg(const shell::AppHandle& app) {
  auto folder = app.companion_dir();
  if (!folder) return std::nullopt;
  return quickjs_runtime_arg_in(*folder);
}

}  // namespace marqen::downloads
