#pragma once
// yt-dlp's update of itself on a copy of the companion, where a running companion reads its own
// file again by name (platform::CompanionUpdate::OnCopy). The update runs on a copy in the
// companion's folder, so that the rename that puts it in place is atomic, and the copy replaces
// the companion, through the companion's gate, only once it has answered --version. The files
// beside the companion "yt-dlp":
//   "yt-dlp.update-<uuid>"      the copy that one start's update runs on, and
//   "yt-dlp.update-<uuid>.pyc"  a copy with compiled modules, while it is being made and checked:
//                               whatever a start finds of these was left by an update cut short;
//   "yt-dlp.verified-<id>"      a checked copy waiting for its swap, made from the companion
//                               whose file identity <id> names; it goes in only over that file.
// A copy of its own for each start: an update that an ended start left running can only ever
// write into its own copy, never into the next start's.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/companion_gate.hpp"
#include "platform/file_identity.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"

namespace marqen::downloads {

inline constexpr std::string_view kWorkCopyMark = ".update-";
// Checked copies are named with ".verified-" and the identity; a start removes any other name
// beginning ".verified" (as earlier versions of the program named them, without one).
inline constexpr std::string_view kVerifiedMark = ".verified";

// The name of a checked copy made from the companion file of this identity.
std::filesystem::path verified_copy(const std::filesystem::path& companion, const platform::FileIdentity& made_from);

// At start, before any yt-dlp run: removes the copies that updates of earlier starts left
// behind, then puts in the companion's place the checked copy that waited for its swap when it
// was made from the companion that is there now (it passed every check a swap during the run
// would have; what the last start reported as updated is then what runs). Any other checked
// copy was made from a companion since replaced (the program reinstalled) and is removed. One
// standard-error line for each failure; a copy whose swap fails is removed.
std::vector<std::string> settle_companion_copies(const std::filesystem::path& companion);

struct CopyUpdate {
  // The update run, whose line is the start's line; when the run ended with 0 but its copy
  // cannot go in (it does not answer --version, a step on the way failed), a failed run holding
  // the reason; when no copy could be made, the error of that.
  std::expected<platform::ProcessOutput, platform::OsError> result;
  // The start's line in place of the run's: the swap was made at once, and failed.
  std::optional<std::string> swap_failure;
  // Only when compiling the modules failed; the companion then runs, slower, without them.
  std::optional<std::string> compile_failure;
};

// Runs `update` (the companion's command with the update's arguments) on a new copy, in this
// order:
//  1. The companion's file identity is read and the copy made; the update runs on the copy.
//  2. An update that ended with 0 and changed the copy has brought a new build: the copy is made
//     runnable (0755) and must answer --version, else it is dropped and the check's failure is
//     the result.
//  3. Compiled modules are put in when it is a Python zip application: the modules of the new
//     build, or, when the update brought none (up to date, or failed), of the companion itself
//     if it is a zip application left without them (a start where compiling failed). The
//     compiled copy must answer --version too. A failure there keeps the new build as the
//     update left it, which only runs slower, and leaves a companion without them as it is.
//  4. The copy to go in is written through to the disk, named "yt-dlp.verified-<id>" and
//     renamed over the companion through `gate` once no run is under way, and only while the
//     companion is still the file it was made from; each rename is made durable. A swap that
//     fails removes the copy; made at once, its line is the start's line, made later (after
//     the run's line was written) it writes its own.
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
