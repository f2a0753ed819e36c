/*
 * Starts a batch of downloads. It checks the request size, loads the settings, picks and creates
 * the folder, provisions ffmpeg only for a preset selection, then starts each item as its own job
 * under a new batch id. An item whose link fails the check, or whose start is refused, is taken
 * out of the batch and written to history as a failed row with a short error code. The batch
 * succeeds when at least one item started; otherwise it is dropped and the first item's error is
 * returned.
 */
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/args.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "core/state.hpp"
#include "downloads/commands.hpp"
#include "downloads/download_commands.hpp"
#include "downloads/ffmpeg.hpp"
#include "downloads/job_start.hpp"
#include "downloads/link_rules.hpp"
#include "downloads/steps.hpp"
#include "downloads/ytdlp_args.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace marqen::downloads {
namespace {

// Records a refused item so it still shows in history. The status value is fixed in the SQL, and
// ?6 fills both timestamps with the same instant.
void write_failed_row(AppState& state, const CollectionItem& item, const std::string& id,
                      const std::filesystem::path& folder,
                      const std::string& selection, const std::string& naming_template, const std::string& code,
                      const std::string& message) {
  Status written;
  {
    std::lock_guard lock(state.db.mutex);
    auto stmt = state.db.connection.prepare(
        "INSERT INTO downloads(id,name,thumbnail,url,path,status,created_at,updated_at,selection,template,error_code,"
        "error_message)\n         VALUES(?1,?2,?3,?4,?5,2,?6,?6,?7,?8,?9,?10)");
    // A failed prepare becomes the written status, so the one report below covers both prepare and
    // bind or run failures.
    written = stmt ? run_steps([&] { return stmt->bind_text(1, id); }, [&] { return stmt->bind_text(2, item.title); },
                               [&] { return stmt->bind_optional_text(3, item.thumbnail); },
                               [&] { return stmt->bind_text(4, item.url); },
                               [&] { return stmt->bind_text(5, path_display(folder)); },
                               [&] { return stmt->bind_text(6, rfc3339_now()); },
                               [&] { return stmt->bind_text(7, selection); },
                               [&] { return stmt->bind_text(8, naming_template); },
                               [&] { return stmt->bind_text(9, code); },
                               [&] { return stmt->bind_text(10, message); }, [&] { return stmt->run(); })
                   : Status(std::unexpected(stmt.error()));
  }
  // A failure is only logged, after the mutex is released, so a missing history row never changes
  // the batch result.
  if (!written)
    std::fprintf(stderr, "Không thể ghi lịch sử batch bị từ chối %s: %s\n", id.c_str(),
                 app_error_message(written.error()).c_str());
}

}  // namespace

// An absent or all-blank folder gives nothing, so the caller falls back to the settings folder. A
// non-blank folder is returned untrimmed.
std::optional<std::string> non_blank_folder(const std::optional<std::string>& folder) {
  if (!folder || trim(*folder).empty()) return std::nullopt;
  return folder;
}

// Job errors are coded by the text before the first ':'. For example, "X: y" gives "X", and a text
// with no ':' is returned whole.
std::string reject_error_code(const AppError& error) {
  if (error.kind == AppError::Kind::InvalidUrl) return "INVALID_URL";
  if (error.kind != AppError::Kind::Job) return "GENERIC";
  if (error.text.starts_with("DUPLICATE_ACTIVE")) return "DUPLICATE_ACTIVE";
  if (error.text.starts_with("DISK_FULL")) return "DISK_FULL";
  return error.text.substr(0, error.text.find(':'));
}

std::string write_batch_result(const BatchResult& result) {
  Json j = Json::object();
  j["batch_id"] = result.batch_id;
  j["item_ids"] = result.item_ids;
  j["failed_ids"] = result.failed_ids;
  return dump_json(j);
}

Result<BatchResult> download_batch(const shell::AppHandle& app, const std::shared_ptr<AppState>& state,
                                   const BatchRequest& request) {
  // Both limits are checked before settings, the folder or the registry are touched.
  if (request.items.empty()) return std::unexpected(AppError::invalid_url());
  if (request.items.size() > kBatchLimit) return std::unexpected(AppError::job("BATCH_LIMIT_EXCEEDED"));
  auto settings = load_settings(app, state->db_path);
  if (!settings) return std::unexpected(settings.error());

  const auto folder = path_from_utf8(non_blank_folder(request.folder).value_or(settings->folder));
  if (auto made = create_download_folder(folder); !made) return std::unexpected(made.error());

  // ffmpeg is provisioned once for the whole batch, before any job starts. A failure aborts the
  // batch with nothing registered.
  std::optional<std::filesystem::path> ffmpeg;
  if (is_preset_selection(request.selection)) {
    auto path = provision_ffmpeg(app, *state, ffmpeg_source_for(app));
    if (!path) return std::unexpected(path.error());
    ffmpeg = std::move(*path);
  }

  BatchResult result;
  result.batch_id = new_uuid_v4();
  // The batch is registered before its jobs, and each id is added before its start, then removed
  // again if the start fails.
  register_batch(state->jobs, result.batch_id);
  std::optional<AppError> first_error;
  for (const auto& item : request.items) {
    const auto id = new_uuid_v4();
    add_batch_job(state->jobs, result.batch_id, id);
    // Starts as invalid_url, so an item failing check_url is recorded with code INVALID_URL and
    // start_job is never called for it.
    Result<std::string> started = std::unexpected(AppError::invalid_url());
    if (check_url(item.url)) {
      DownloadJob job;
      job.id = id;
      job.title = item.title;
      job.url = item.url;
      job.thumbnail = item.thumbnail;
      job.folder = folder;
      job.selection = request.selection;
      job.template_ = settings->naming_template;
      job.cookies_file = settings->cookies_file;
      job.ffmpeg = ffmpeg;
      job.batch_id = result.batch_id;
      // The settings' concurrency limit is passed to each start.
      started = start_job(app, state, settings->concurrency, std::move(job));
    }
    if (started) {
      result.item_ids.push_back(id);
      continue;
    }
    result.failed_ids.push_back(id);
    remove_batch_job(state->jobs, result.batch_id, id);
    write_failed_row(*state, item, id, folder, request.selection, settings->naming_template,
                     reject_error_code(started.error()), app_error_message(started.error()));
    if (!first_error) first_error = started.error();
  }
  // The list is non-empty and no item started, so every item failed and first_error is set.
  if (result.item_ids.empty()) {
    drop_batch(state->jobs, result.batch_id);
    return std::unexpected(*first_error);
  }
  return result;
}

void download_batch_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) return reply_shell_error(call, state.error());
  auto raw = json_arg(call, "request");
  if (!raw) return reply_shell_error(call, raw.error());
  // A null request gets the same missing-key error as an absent one.
  if ((*raw)->is_null())
    return reply_shell_error(call, record_arg_error(call, "request", "command download_batch missing required key request"));
  auto request = read_batch_request(**raw);
  if (!request) return reply_shell_error(call, record_arg_error(call, "request", request.error()));
  auto result = download_batch(call.app, *state, *request);
  // Errors from the batch are rejected as an app-error JSON reply; argument errors go through
  // reply_shell_error.
  if (!result) return call.responder.reject_json_text(app_error_reply(result.error()));
  call.responder.resolve_json_text(write_batch_result(*result));
}

}  // namespace marqen::downloads
