#pragma once
// yt-dlp's update of itself on a copy of the companion, where a running companion reads its own
// file again by name (platform::CompanionUpdate::OnCopy). The update runs on a copy in the
// companion's folder, so that the rename that puts it in place is atomic, and the copy replaces
// the companion, through the companion's gate, only once it has answered --version. The files
// beside the companion "yt-dlp":
//   "yt-dlp.update-<uuid>"      the copy that one start's update runs on, and
//   "yt-dlp.update-<uuid>.pyc"  that copy with compiled modules, while they are being put in:
//                               whatever a start finds of these was left by an update cut short;
//   "yt-dlp.verified"           an updated copy that answered --version, waiting for its swap.
// A copy of its own for each start: an update that an ended start left running can only ever
// write into its own copy, never into the next start's.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/companion_gate.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"

namespace marqen::downloads {

inline constexpr std::string_view kWorkCopyMark = ".update-";
inline constexpr std::string_view kVerifiedMark = ".verified";

std::filesystem::path verified_copy(const std::filesystem::path& companion);

// At start, before any yt-dlp run: removes the copies that updates of earlier starts left behind
// and puts a verified copy that waited in the companion's place (it passed every check a swap
// during the run would have; what the last start reported as updated is then what runs). Gives
// one standard-error line for each failure.
std::vector<std::string> settle_companion_copies(const std::filesystem::path& companion);

struct CopyUpdate {
  // The run whose end is the update's result: the update run; when that ended with 0 but the
  // updated copy could not be made the companion's, a failed run holding the reason; when the
  // copy could not even be made, the error of that.
  std::expected<platform::ProcessOutput, platform::OsError> result;
  // Standard-error lines about steps that do not undo the update (the compiled modules).
  std::vector<std::string> notes;
};

// Runs `update` (the companion's command with the update's arguments) on a new copy. The copy
// is removed unless the run exits 0, brings a changed file and that file answers --version;
// then, with compiled modules put in when it is a Python zip application (a failure there keeps
// the copy as the update left it, which only runs slower), it is written through to the disk,
// named "yt-dlp.verified" and renamed over the companion through `gate` once no run is under
// way. A failure of that last rename writes its own standard-error line when it happens.
CopyUpdate update_on_copy(const platform::ProcessCommand& update, CompanionGate& gate);

// The command that the system runs a Python zip application with: the interpreter of its "#!"
// line and that line's one optional argument, as the system reads it. Nothing when the file is
// not a zip application (no "#!" line, or no zip archive at its end).
std::optional<platform::ProcessCommand> zipapp_interpreter(const std::filesystem::path& file);

// Writes `to`: the zip application `from` with its modules compiled by `interpreter` (the
// embedded zipapp_compile.py). The error is the text of what failed.
std::expected<void, std::string> compile_zipapp(const platform::ProcessCommand& interpreter,
                                                const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marqen::downloads
