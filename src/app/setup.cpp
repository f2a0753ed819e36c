/*
 * Prepares the application when the shell runs its setup hook: it creates the data folder, opens
 * the history database, empties the temporary folder, settles companion copies left by earlier
 * updates, registers the shared state and starts the yt-dlp self-update in the background.
 * setup_app is the only function that orders these steps. The self-update's outcome only ever
 * becomes one line on standard output or standard error.
 */
#include "app/setup.hpp"

#include <cstdio>

#include "core/error.hpp"
#include "core/history_schema.hpp"
#include "core/state.hpp"
#include "downloads/job_temp.hpp"
#include "downloads/ytdlp_sidecar.hpp"
#include "downloads/ytdlp_update.hpp"
#include "platform/executable.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace marqen {
namespace {

// What updates of earlier starts left beside the companion is settled before any run can start.
void settle_ytdlp_copies(const shell::AppHandle& app) {
  // Copies exist only in the OnCopy update mode, so every other mode returns before the sidecar is
  // even looked up.
  if (platform::companion_update() != platform::CompanionUpdate::OnCopy) return;
  auto command = downloads::ytdlp_sidecar(app);
  if (!command) return;  // the self-update reports it
  // Each line the settling reports is written to standard error as it stands.
  for (const auto& line : downloads::settle_companion_copies(command->program)) write_line(stderr, line);
}

}  // namespace

void reset_temp_dir(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing folder, or one whose existence cannot be checked, skips the cleanup and goes
  // straight to creation.
  if (std::filesystem::exists(path, ec) && !ec) {
    // Jobs of a run that was killed may have kept their partial files beside a download folder
    // on another volume; their folders here name those places.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      (void)downloads::remove_outside_temp(it->path());
    // An iteration error only ends the loop early; clearing it lets remove_all still run, so its
    // own failure is the one reported.
    ec.clear();
    std::filesystem::remove_all(path, ec);
    if (ec) {
      write_line(stderr, "Không thể dọn thư mục tạm " + path_display(path) + ": " + io_error_text(ec) + "\n");
      // When removal fails, the folder is left as it is and not created again, so a single line is
      // written.
      return;
    }
  }
  ec.clear();
  std::filesystem::create_directories(path, ec);
  if (ec) write_line(stderr, "Không thể tạo thư mục tạm " + path_display(path) + ": " + io_error_text(ec) + "\n");
}

// to_stdout is true only for exit code 0. A process that could not be started and a nonzero exit
// both go to standard error, the latter with yt-dlp's own trimmed error output.
SelfUpdateLine self_update_line(const std::expected<platform::ProcessOutput, platform::OsError>& run) {
  if (!run) return {false, "yt-dlp self-update khong chay duoc (bo qua): " + io_error_text(run.error()) + "\n"};
  if (run->exit_code == 0)
    return {true, "yt-dlp self-update: " + std::string(trim(utf8_lossy(run->stdout_bytes))) + "\n"};
  return {false, "yt-dlp self-update that bai (bo qua): " + std::string(trim(utf8_lossy(run->stderr_bytes))) + "\n"};
}

void self_update_ytdlp(shell::AppHandle app, downloads::CompanionGate& gate) {
  auto command = downloads::ytdlp_sidecar(app);
  if (!command) {
    write_line(stderr, "Khong tim thay sidecar yt-dlp de cap nhat: " + command.error().message + "\n");
    return;
  }
  // The arguments are appended to this call's own command value, which is then run in one of the
  // two modes.
  command->args.push_back("--update-to");
  command->args.push_back("nightly");
  // InPlace runs the update directly and waits for it; every other mode goes through
  // update_on_copy, which uses the gate.
  if (platform::companion_update() == platform::CompanionUpdate::InPlace) {
    const auto line = self_update_line(platform::run_to_completion(*command));
    write_line(line.to_stdout ? stdout : stderr, line.text);
    return;
  }
  const auto update = downloads::update_on_copy(*command, gate);
  // A swap failure replaces the run's own line, so at most one of the two is written; a compile
  // failure is written after either.
  if (update.swap_failure) {
    write_line(stderr, *update.swap_failure);
  } else {
    const auto line = self_update_line(update.result);
    write_line(line.to_stdout ? stdout : stderr, line.text);
  }
  if (update.compile_failure) write_line(stderr, *update.compile_failure);
}

// Only the data-folder and database steps can fail setup, and they return their text; the later
// steps only report to standard error.
std::expected<void, std::string> setup_app(shell::AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error().message);
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return std::unexpected(io_error_text(ec));

  const auto db_path = *data_dir / "marqen.sqlite3";
  // The current time is passed in as RFC 3339 text rather than read inside the opener.
  auto connection = open_history_database(db_path, rfc3339_now());
  if (!connection) return std::unexpected(app_error_message(connection.error()));

  // The temp reset and copy settling run before the state is managed and before the background
  // update is spawned, so that update cannot overlap them.
  reset_temp_dir(*data_dir / "tmp");
  settle_ytdlp_copies(app);

  auto state = new_app_state(db_path, std::move(*connection));
  app.manage(state);
  // The handle and the state are captured by copy, so the task refers to nothing in setup_app's
  // frame after it returns.
  app.spawn([app, state]() mutable { self_update_ytdlp(app, state->ytdlp_gate); });
  return {};
}

}  // namespace marqen
