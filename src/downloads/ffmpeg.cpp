/*
 * Provisions a working ffmpeg. It uses the kept copy in the data folder, else the system's, else a
 * pinned archive that is downloaded, SHA-256 checked, unpacked, searched, test-run and renamed
 * into place. provision_ffmpeg holds state.ffmpeg_lock throughout and uses state.ffmpeg_checks to
 * skip re-running a converter that already passed. ArchiveReceiver streams the body to disk while
 * hashing and reporting, and fetch turns transfer failures into Ffmpeg errors. CleanUp removes the
 * download's leftovers on every exit.
 */
#include "downloads/ffmpeg.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/args.hpp"
#include "core/reply.hpp"
#include "downloads/commands.hpp"
#include "marqen/build_config.hpp"
#include "platform/executable.hpp"
#include "platform/https_download.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"
#include "platform/unpack.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace fs = std::filesystem;
namespace {

// The texts of the Ffmpeg failures, in one place.
constexpr std::string_view kNoResponse = "Không tải được: ";
constexpr std::string_view kBadStatus = "Nguồn tải trả lỗi: ";
constexpr std::string_view kTooLarge = "Gói tải về quá lớn.";
constexpr std::string_view kInterrupted = "Tải bị gián đoạn: ";
constexpr std::string_view kChecksumMismatch = "Gói tải về không khớp mã kiểm tra.";
constexpr std::string_view kCannotUnpack = "Không thể giải nén: ";
constexpr std::string_view kUnpackRefused = "Windows không giải nén được gói ffmpeg.";
constexpr std::string_view kNotRunnable = "Tệp tải về không chạy được.";
// These two name the converter's file ("ffmpeg.exe" on Windows).
std::string missing_converter_text(std::string_view name) { return "Gói tải về không chứa " + std::string(name) + "."; }
std::string odd_size_text(std::string_view name) { return std::string(name) + " có kích thước bất thường."; }

// Joins a fixed opening with optional detail; with no detail the opening stands alone, as for
// kTooLarge.
AppError fail(std::string_view opening, std::string_view text = {}) {
  return AppError::ffmpeg(std::string(opening) + std::string(text));
}

AppError io_failure(const std::error_code& ec) { return AppError::ffmpeg(io_error_text(ec)); }
// Callers zero errno before each stream call, so a failure that sets no errno reports code 0
// instead of a stale cause.
AppError io_failure_from_errno() { return io_failure(std::error_code(errno, std::generic_category())); }

std::string converter_name() { return platform::executable_file_name("ffmpeg"); }

// Only A-Z are folded, so other bytes must match exactly; unequal lengths fail at once.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A receiver that can refuse a response with an Ffmpeg error of its own.
class Receiver : public platform::HttpsReceiver {
 public:
  // Set only by stop; fetch returns it when the transfer ends at Stage::Stopped.
  std::optional<AppError> error;

 protected:
  platform::HttpsFlow stop(AppError e) {
    error = std::move(e);
    return platform::HttpsFlow::Stop;
  }
  // A failing status; the text is the client's, naming the status.
  std::optional<platform::HttpsFlow> refuse_status(const platform::HttpsResponse& r) {
    // Only statuses 400 to 599 are refused; any other status yields no decision and the caller
    // goes on.
    if (r.status >= 400 && r.status <= 599) return stop(fail(kBadStatus, r.status_text));
    return std::nullopt;
  }
};

// The archive, streamed to its file chunk by chunk with its digest computed on the way.
class ArchiveReceiver : public Receiver {
 public:
  ArchiveReceiver(const shell::AppHandle& app, std::ofstream& file, fs::path path)
      : app_(app), file_(file), path_(std::move(path)) {}

  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  platform::Sha256 digest;

  platform::HttpsFlow on_response(const platform::HttpsResponse& r) override {
    if (auto refused = refuse_status(r)) return *refused;
    // declared_length may be absent; then only the running count in on_chunk enforces the limit.
    total = r.declared_length;
    if (total && *total > kFfmpegArchiveLimit) return stop(fail(kTooLarge));
    errno = 0;
    // The file opens only after the status is accepted, so a refused response creates no archive
    // file.
    file_.open(path_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_) return stop(io_failure_from_errno());
    // The first chunk is reported at once.
    last_report_ = std::chrono::steady_clock::now() - kFfmpegProgressInterval;
    return platform::HttpsFlow::Continue;
  }

  platform::HttpsFlow on_chunk(std::string_view data) override {
    received += data.size();
    // The total is checked before writing, so the chunk that crosses 524,288,000 bytes is never
    // written.
    if (received > kFfmpegArchiveLimit) return stop(fail(kTooLarge));
    errno = 0;
    file_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!file_) return stop(io_failure_from_errno());
    // Only data that was written enters the digest, so the hash describes the file on disk.
    digest.update(data);
    const auto now = std::chrono::steady_clock::now();
    // At most one report per 200 ms: a chunk 150 ms after the last report is written without an
    // event.
    if (now - last_report_ >= kFfmpegProgressInterval) {
      emit_ffmpeg_progress(app_, received, total, "downloading");
      last_report_ = now;
    }
    return platform::HttpsFlow::Continue;
  }

 private:
  const shell::AppHandle& app_;
  std::ofstream& file_;
  fs::path path_;
  std::chrono::steady_clock::time_point last_report_;
};

// Client failures keep the client's text, and request and body failures get their own openings. A
// stop by the receiver returns the receiver's error, or the interrupted text if it set none.
Status fetch(const platform::HttpsRequest& request, Receiver& receiver) {
  auto result = platform::https_get(request, receiver);
  if (result) return {};
  const auto& failure = result.error();
  switch (failure.stage) {
    case platform::HttpsFailure::Stage::Client: return std::unexpected(AppError::ffmpeg(failure.text));
    case platform::HttpsFailure::Stage::Request: return std::unexpected(fail(kNoResponse, failure.text));
    case platform::HttpsFailure::Stage::Body: return std::unexpected(fail(kInterrupted, failure.text));
    case platform::HttpsFailure::Stage::Stopped: break;
  }
  return std::unexpected(receiver.error ? *receiver.error : fail(kInterrupted));
}

// Removes a folder tree even where the archive made folders read-only.
void remove_tree(const fs::path& folder) {
  std::error_code ec;
  // remove_all returns -1 on failure; a clean first removal ends here.
  if (fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // Owner rwx is added to each real directory (links skipped) so its entries can be deleted, then
  // removal is tried again.
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code perm_ec;
    if (it->is_directory(perm_ec) && !it->is_symlink(perm_ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, perm_ec);
  }
  // The root may be read-only too; the final removal's error is ignored.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(folder, ec);
}

// Run once by every provisioning that started to download, whatever its outcome. The
// installed converter is never touched.
struct CleanUp {
  fs::path archive, part, unpack;
  ~CleanUp() {
    std::error_code ec;
    fs::remove(archive, ec);
    fs::remove(part, ec);
    remove_tree(unpack);
  }
};

Result<fs::path> download_and_install(const shell::AppHandle& app, const FfmpegSource& source, const fs::path& folder,
                                      const fs::path& target) {
  const fs::path archive = folder / path_from_utf8(platform::archive_file_name());
  const fs::path part = folder / path_from_utf8(converter_name() + ".part");
  const fs::path unpack = folder / "extracting";

  emit_ffmpeg_progress(app, 0, std::nullopt, "downloading");

  // Declared before `file`, so `file` is destroyed first and is closed before CleanUp deletes the
  // archive.
  CleanUp clean_up{archive, part, unpack};
  std::ofstream file;  // closed before the clean-up runs

  ArchiveReceiver receiver(app, file, archive);
  if (auto r = fetch({source.archive_url, source.ca_file, source.stall_limit}, receiver); !r)
    return std::unexpected(r.error());
  errno = 0;
  // Closing flushes buffered data, so a failing flush surfaces here instead of being lost in the
  // destructor.
  file.close();
  if (!file) return std::unexpected(io_failure_from_errno());
  // The expected digest is lowered to ASCII lowercase first; a mismatch rejects the archive before
  // anything is unpacked.
  if (receiver.digest.hex() != lower_ascii(source.sha256)) return std::unexpected(fail(kChecksumMismatch));

  emit_ffmpeg_progress(app, receiver.received, receiver.total, "extracting");

  std::error_code ec;
  // A folder left by a run that was killed would mix its files into this one.
  remove_tree(unpack);
  fs::create_directories(unpack, ec);
  if (ec) return std::unexpected(io_failure(ec));
  if (auto r = platform::unpack_archive(archive, unpack); !r) {
    // A Rejected unpack gets its own fixed text; any other unpack failure carries the unpacker's
    // text.
    if (r.error().kind == platform::UnpackError::Kind::Rejected) return std::unexpected(fail(kUnpackRefused));
    return std::unexpected(fail(kCannotUnpack, r.error().text));
  }

  const auto found = find_ffmpeg_exe(unpack);
  if (!found) return std::unexpected(AppError::ffmpeg(missing_converter_text(converter_name())));
  const auto size = fs::file_size(*found, ec);
  if (ec) return std::unexpected(io_failure(ec));
  if (size > kFfmpegConverterLimit) return std::unexpected(AppError::ffmpeg(odd_size_text(converter_name())));

  // The converter is tested under the .part name, so a copy that won't run never takes the
  // target's place.
  if (auto r = platform::copy_executable(*found, part); !r) return std::unexpected(AppError::ffmpeg(io_error_text(r.error())));
  if (auto r = verify_ffmpeg_binary(part); !r) return std::unexpected(r.error());
  // symlink_status also sees a target that is a dangling link; whatever is there is removed before
  // the rename.
  if (fs::exists(fs::symlink_status(target, ec))) {
    fs::remove(target, ec);
    if (ec) return std::unexpected(io_failure(ec));
  }
  fs::rename(part, target, ec);
  if (ec) return std::unexpected(io_failure(ec));

  emit_ffmpeg_progress(app, receiver.received, receiver.total, "ready");
  return target;
}

}  // namespace

FfmpegSource build_ffmpeg_source() {
  return FfmpegSource{build::kFfmpegUrl, build::kFfmpegSha256, std::nullopt, std::chrono::seconds(60), std::nullopt};
}

FfmpegSource ffmpeg_source_for(const shell::AppHandle& app) {
  if (auto registered = app.try_state<FfmpegSource>()) return *registered;
  return build_ffmpeg_source();
}

Result<fs::path> provision_ffmpeg(const shell::AppHandle& app, AppState& state, const FfmpegSource& source) {
  // Taken first and released last, after download_and_install's CleanUp, so two provisionings
  // never share these files.
  std::lock_guard lock(state.ffmpeg_lock);  // let go last, after the clean-up

  auto data = app.app_data_dir();
  if (!data) return std::unexpected(AppError::ffmpeg(data.error().message));
  const fs::path folder = *data / "ffmpeg";
  const fs::path target = folder / path_from_utf8(converter_name());

  std::error_code ec;
  // An exists error counts as absent; a kept copy that fails its check falls through to the
  // system's converter.
  if (fs::exists(target, ec) && state.ffmpeg_checks.check(target, verify_ffmpeg_binary)) {
    emit_ffmpeg_progress(app, 1, 1, "ready");
    return target;
  }
  // A copy that is there but fails its test is replaced at the end of a full download; until
  // then the system's converter serves, where the system has one that runs.
  const auto system = platform::system_program(converter_name(), source.search_path);
  // A system converter is used only if its own check passes; otherwise a download follows.
  if (system && state.ffmpeg_checks.check(*system, verify_ffmpeg_binary)) {
    emit_ffmpeg_progress(app, 1, 1, "ready");
    return *system;
  }

  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(io_failure(ec));
  // A kept copy that failed stays until download_and_install removes it just before the rename.
  return download_and_install(app, source, folder, target);
}

Status verify_ffmpeg_binary(const fs::path& file) {
  auto run = platform::run_to_completion({file, {"-version"}, std::nullopt});
  // A process that cannot start gives the I/O error's text; one that exits non-zero gives the
  // fixed not-runnable text.
  if (!run) return std::unexpected(AppError::ffmpeg(io_error_text(run.error())));
  if (run->exit_code != 0) return std::unexpected(fail(kNotRunnable));
  return {};
}

std::string ffmpeg_progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total, std::string_view status) {
  Json payload = Json::object();
  payload["downloaded"] = downloaded;
  // An unknown total goes out as JSON null, not as zero.
  payload["total"] = total ? Json(*total) : Json(nullptr);
  payload["status"] = std::string(status);
  return dump_json(payload);
}

void emit_ffmpeg_progress(const shell::AppHandle& app, std::uint64_t downloaded, std::optional<std::uint64_t> total,
                          std::string_view status) {
  (void)app.emit("ffmpeg-progress", ffmpeg_progress_json(downloaded, total, status));
}

std::optional<fs::path> find_ffmpeg_exe(const fs::path& folder) {
  const std::string wanted = converter_name();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An unreadable folder answers none; an iteration error later stops the scan of that folder.
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    // A link is not followed, and not taken either: what it names may lie anywhere.
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      // Subfolders are searched as they are met, so a match in an earlier subfolder wins over a
      // later top-level file.
      if (auto hit = find_ffmpeg_exe(it->path())) return hit;
      continue;
    }
    // Only A-Z are folded, so "FFMPEG" matches "ffmpeg" but other differences don't.
    if (ascii_iequals(path_to_utf8(it->path().filename()), wanted)) return it->path();
  }
  return std::nullopt;
}

void ensure_ffmpeg_command(shell::Invoke call) {
  auto state = state_arg(call);
  if (!state) {
    reply_shell_error(call, state.error());
    return;
  }
  auto path = provision_ffmpeg(call.app, **state, ffmpeg_source_for(call.app));
  Result<std::optional<std::string>> text =
      path ? Result<std::optional<std::string>>(path_to_utf8(*path)) : std::unexpected(path.error());
  const auto reply = reply_from_result(text);
  call.responder.reply(reply.ok, reply.json);
}

}  // namespace marqen::downloads
