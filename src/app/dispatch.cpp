/*
 * Maps each command name the page sends to its handler and runs it. dispatch_command finds the
 * name in kCommands. Synchronous handlers read their arguments through MARQEN_ARG, take the
 * database mutex around their database work and answer through the call's responder. Entries
 * wrapped in spawn_command move the call into a task and answer from there.
 */
#include "app/dispatch.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include "core/args.hpp"
#include "core/history.hpp"
#include "core/paths.hpp"
#include "core/pickers.hpp"
#include "core/reply.hpp"
#include "core/settings.hpp"
#include "core/settings_validation.hpp"
#include "downloads/commands.hpp"
#include "downloads/progress.hpp"
#include "marqen/build_config.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

// Reads an input; on failure replies with the shell's error and leaves the command.
#define MARQEN_ARG(var, expr)              \
  auto var = (expr);                       \
  if (!var) {                              \
    reply_shell_error(call, var.error());  \
    return;                                \
  }

void get_settings(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  send_reply(call.responder, reply_settings_result(load_settings(call.app, (*state)->db_path)));
}

void set_settings_command(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  MARQEN_ARG(raw, required_json_arg(call, "settings"));
  // An unreadable settings object is reported against the argument name "settings" through
  // record_arg_error, and nothing is stored.
  auto settings = settings_from_json(**raw);
  if (!settings) {
    reply_shell_error(call, record_arg_error(call, "settings", settings.error()));
    return;
  }
  send_reply(call.responder, reply_settings_result(set_settings(call.app, **state, *settings)));
}

void accept_tos(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  // When loading fails, that error is the reply. When saving fails, its error replaces the loaded
  // settings, so the page sees the acceptance only once it is stored.
  auto settings = load_settings(call.app, (*state)->db_path);
  if (settings) {
    settings->tos_accepted = true;
    if (auto saved = save_settings((*state)->db_path, *settings); !saved) settings = std::unexpected(saved.error());
  }
  send_reply(call.responder, reply_settings_result(settings));
}

void list_downloads(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  MARQEN_ARG(query, optional_text_arg(call, "query"));
  MARQEN_ARG(limit, optional_u32_arg(call, "limit"));
  MARQEN_ARG(offset, optional_u32_arg(call, "offset"));
  Result<std::vector<DownloadRecord>> records = [&] {
    std::lock_guard lock((*state)->db.mutex);
    // Without limit or offset the first 100 rows from the start are read; the lock is released
    // when the lambda returns, before the reply is written.
    return query_downloads((*state)->db.connection, *query, limit->value_or(100), offset->value_or(0));
  }();
  if (!records) return send_reply(call.responder, {false, app_error_reply(records.error())});
  call.responder.resolve_json_text(write_download_records(*records));
}

// Removes the row, and its file when asked; refuses active rows and files outside their folder.
Status delete_download_row(AppState& state, const std::string& id, bool remove_file) {
  std::lock_guard lock(state.db.mutex);
  auto record = get_download(state.db.connection, id);
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(AppError::not_running());
  const DownloadRecord& row = **record;
  // Status 0 and 5 are the rows list_active_jobs reports as downloading and queued; they are
  // refused, so such a row and its file stay in place.
  if (row.status == 0 || row.status == 5) return std::unexpected(AppError::job("DOWNLOAD_ACTIVE"));

  if (remove_file && row.path && row.file_name) {
    const auto full = path_from_utf8(*row.path) / path_from_utf8(*row.file_name);
    // Read against a drive's current folder it could name any file: refused, never looked at.
    if (is_drive_relative(full)) return std::unexpected(AppError::unsafe_path());
    // A file already gone is not an error, and the row is still deleted. A file vanishing between
    // the check and the removal is tolerated through the no_such_file_or_directory case. The
    // resolution's error is returned only while the file still exists.
    if (path_exists(full)) {
      auto resolved = resolve_file_in_folder(*row.path, *row.file_name);
      if (resolved) {
        auto removed = remove_file_at(*resolved);
        if (!removed && removed.error() != std::errc::no_such_file_or_directory)
          return std::unexpected(AppError::open(io_error_text(removed.error())));
      } else if (path_exists(full)) {
        return std::unexpected(resolved.error());
      }
    }
  }

  // The row is deleted under the same lock that covered the checks above, so no other holder of
  // the lock changes it in between.
  auto stmt = state.db.connection.prepare("DELETE FROM downloads WHERE id=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->bind_text(1, id); !r) return r;
  return stmt->run();
}

void delete_download(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  MARQEN_ARG(id, required_text_arg(call, "id"));
  MARQEN_ARG(remove_file, required_flag_arg(call, "removeFile"));
  send_reply(call.responder, reply_unit_result(delete_download_row(**state, *id, *remove_file)));
}

void clear_history(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  Status cleared = [&] {
    std::lock_guard lock((*state)->db.mutex);
    // Statuses 1 to 4 are cleared; rows at 0 and 5, which list_active_jobs treats as downloading
    // and queued, are kept.
    return (*state)->db.connection.execute("DELETE FROM downloads WHERE status IN (1,2,3,4)");
  }();
  send_reply(call.responder, reply_unit_result(cleared));
}

void list_active_jobs(shell::Invoke& call) {
  MARQEN_ARG(state, state_arg(call));
  Result<std::vector<DownloadRecord>> records = [&] {
    std::lock_guard lock((*state)->db.mutex);
    // Only the first 500 rows query_downloads returns without a search are examined, and of those
    // only statuses 0 and 5 are listed; each starts at 0 percent, since no live progress is read
    // here.
    return query_downloads((*state)->db.connection, std::nullopt, 500, 0);
  }();
  if (!records) return send_reply(call.responder, {false, app_error_reply(records.error())});
  // The array is joined by hand with a comma before every item but the first, so two rows give
  // "[a,b]" and none gives "[]".
  std::string reply = "[";
  bool first = true;
  for (const auto& row : *records) {
    if (row.status != 0 && row.status != 5) continue;
    downloads::DownloadProgress item;
    item.id = row.id;
    item.percent = 0;
    item.status = row.status == 0 ? "downloading" : "queued";
    item.file_name = row.file_name;
    item.path = row.path;
    item.error_code = row.error_code;
    item.title = row.name;
    item.thumbnail = row.thumbnail;
    if (!first) reply += ',';
    first = false;
    reply += downloads::write_download_progress(item);
  }
  reply += ']';
  call.responder.resolve_json_text(std::move(reply));
}

// open_file (folder rule off, path required) and open_dir (folder rule on, path optional).
void open_path_command(shell::Invoke& call, bool folder_rule) {
  MARQEN_ARG(state, state_arg(call));
  std::optional<std::string> path;
  if (folder_rule) {
    MARQEN_ARG(p, optional_text_arg(call, "path"));
    path = std::move(*p);
  } else {
    MARQEN_ARG(p, required_text_arg(call, "path"));
    path = std::move(*p);
  }
  auto settings = load_settings(call.app, (*state)->db_path);
  if (!settings) return send_reply(call.responder, {false, app_error_reply(settings.error())});
  // Only an absent path falls back to the folder; an empty text is a path like any other.
  const std::string requested = path.value_or(settings->folder);
  Result<std::filesystem::path> authorized = [&] {
    std::lock_guard lock((*state)->db.mutex);
    return authorize_open_path((*state)->db.connection, requested, settings->folder, folder_rule);
  }();
  if (!authorized) return send_reply(call.responder, {false, app_error_reply(authorized.error())});
  send_reply(call.responder, reply_unit_result(open_in_explorer(call.app, *authorized)));
}

void open_file(shell::Invoke& call) { open_path_command(call, false); }
void open_dir(shell::Invoke& call) { open_path_command(call, true); }

void open_external_url(shell::Invoke& call) {
  MARQEN_ARG(url, required_text_arg(call, "url"));
  const std::string_view prefix = build::kSitePrefix;
  // Only URLs beginning with the build's site prefix are opened; anything else gets invalid_url
  // without reaching the host.
  if (!std::string_view(*url).starts_with(prefix))
    return send_reply(call.responder, {false, app_error_reply(AppError::invalid_url())});
  Status opened = {};
  if (auto r = call.app.host().open_url(*url); !r) opened = std::unexpected(AppError::open(r.error().message));
  send_reply(call.responder, reply_unit_result(opened));
}

#undef MARQEN_ARG

// Asynchronous commands: the call moves into a task; the body reads its own arguments.
template <void (*Body)(shell::Invoke)>
void spawn_command(shell::Invoke& call) {
  // app is copied out before the capture moves call, so spawn is not invoked on a member of the
  // moved-from call. After this the caller's call is moved-from, and Body, running in the task,
  // owns the answer.
  auto app = call.app;
  app.spawn([call = std::move(call)]() mutable { Body(std::move(call)); });
}

struct CommandEntry {
  std::string_view name;
  void (*run)(shell::Invoke&);
};

// The array's size must equal the number of entries: fewer leave value-initialized entries with an
// empty name and a null handler, and more does not compile.
constexpr std::array<CommandEntry, 19> kCommands = {{
    {"get_settings", get_settings},
    {"set_settings", set_settings_command},
    {"accept_tos", accept_tos},
    {"list_downloads", list_downloads},
    {"delete_download", delete_download},
    {"clear_history", clear_history},
    {"list_active_jobs", list_active_jobs},
    {"open_file", open_file},
    {"open_dir", open_dir},
    {"open_external_url", open_external_url},
    {"pick_download_folder", spawn_command<pick_download_folder_command>},
    {"pick_cookies_file", spawn_command<pick_cookies_file_command>},
    {"get_video_info", spawn_command<downloads::get_video_info_command>},
    {"download_video", spawn_command<downloads::download_video_command>},
    {"cancel_download", spawn_command<downloads::cancel_download_command>},
    {"retry_download", spawn_command<downloads::retry_download_command>},
    {"download_batch", spawn_command<downloads::download_batch_command>},
    {"cancel_batch", spawn_command<downloads::cancel_batch_command>},
    {"ensure_ffmpeg", spawn_command<downloads::ensure_ffmpeg_command>},
}};

}  // namespace

// An exact, case-sensitive match tried in table order. The first match runs and true is returned;
// an unknown name returns false, with the call neither run nor answered, for the caller to handle.
bool dispatch_command(shell::Invoke& call) {
  for (const auto& command : kCommands) {
    if (command.name == call.name) {
      command.run(call);
      return true;
    }
  }
  return false;
}

}  // namespace marqen
