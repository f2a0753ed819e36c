#include "downloads/ytdlp_update.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>

#include "core/error.hpp"
#include "downloads/scripts.hpp"
#include "platform/executable.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSwapFailed = "yt-dlp self-update khong thay duoc ban moi vao cho (bo qua): ";
constexpr std::string_view kCompileFailed = "yt-dlp self-update khong bien dich duoc module (van chay, cham hon): ";
constexpr std::string_view kLeftoverFailed = "Khong xoa duoc ban sao yt-dlp con sot ";

fs::path beside(const fs::path& companion, std::string_view suffix) {
  return companion.parent_path() / path_from_utf8(path_to_utf8(companion.filename()) + std::string(suffix));
}

// Removes the files an update made on its way, whatever way it ends.
struct Scratch {
  std::vector<fs::path> files;
  ~Scratch() {
    std::error_code ec;
    for (const auto& f : files) fs::remove(f, ec);
  }
};

bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto size = fs::file_size(a, ec);
  if (ec || size != fs::file_size(b, ec) || ec) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::array<char, 64 * 1024> buf_a{}, buf_b{};
  while (in_a && in_b) {
    in_a.read(buf_a.data(), buf_a.size());
    in_b.read(buf_b.data(), buf_b.size());
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin()))
      return false;
  }
  return in_a.eof() && in_b.eof();
}

platform::ProcessOutput failed_run(std::string text) { return {std::nullopt, "", std::move(text)}; }

// The copy answers --version: the run that shows it, or the failed run that shows why not.
std::expected<platform::ProcessOutput, platform::OsError> version_check(const fs::path& copy) {
  return platform::run_to_completion({copy, {"--version"}, std::nullopt});
}
bool answered(const std::expected<platform::ProcessOutput, platform::OsError>& check) {
  return check && check->exit_code == 0;
}
std::string check_failure_text(const std::expected<platform::ProcessOutput, platform::OsError>& check) {
  if (!check) return io_error_text(check.error());
  return std::string(trim(utf8_lossy(check->stderr_bytes)));
}

// The verified copy in the companion's place; the line that tells why not.
std::optional<std::string> swap_in(const fs::path& verified, const fs::path& companion) {
  std::error_code ec;
  fs::rename(verified, companion, ec);
  if (ec) return std::string(kSwapFailed) + io_error_text(ec) + "\n";
  return std::nullopt;
}

// The compiled form of a zip application `copy`, checked; its error is the note's text.
std::expected<void, std::string> add_compiled_modules(const fs::path& copy, const fs::path& compiled) {
  const auto interpreter = zipapp_interpreter(copy);
  if (!interpreter) return {};
  if (auto made = compile_zipapp(*interpreter, copy, compiled); !made) return made;
  std::error_code ec;
  fs::permissions(compiled, fs::status(copy).permissions(), ec);
  if (ec) return std::unexpected(io_error_text(ec));
  if (auto check = version_check(compiled); !answered(check)) return std::unexpected(check_failure_text(check));
  return {};
}

}  // namespace

fs::path verified_copy(const fs::path& companion) { return beside(companion, kVerifiedMark); }

std::vector<std::string> settle_companion_copies(const fs::path& companion) {
  std::vector<std::string> lines;
  const std::string work_prefix = path_to_utf8(companion.filename()) + std::string(kWorkCopyMark);
  std::error_code ec;
  for (fs::directory_iterator it(companion.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!path_to_utf8(it->path().filename()).starts_with(work_prefix)) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
    if (removed) lines.push_back(std::string(kLeftoverFailed) + path_display(it->path()) + ": " + io_error_text(removed) + "\n");
  }
  const auto verified = verified_copy(companion);
  if (fs::exists(fs::symlink_status(verified, ec)))
    if (auto failed = swap_in(verified, companion)) lines.push_back(std::move(*failed));
  return lines;
}

CopyUpdate update_on_copy(const platform::ProcessCommand& update, CompanionGate& gate) {
  const fs::path& companion = update.program;
  const auto work = beside(companion, std::string(kWorkCopyMark) + new_uuid_v4());
  auto compiled = work;
  compiled += ".pyc";
  Scratch scratch{{work, compiled}};

  if (auto copied = platform::copy_executable(companion, work); !copied) return {std::unexpected(copied.error()), {}};
  platform::ProcessCommand on_copy = update;
  on_copy.program = work;
  auto run = platform::run_to_completion(on_copy);
  // A failed run, or one that left the file as it was (up to date): there is nothing to swap.
  if (!run || run->exit_code != 0 || same_content(work, companion)) return {std::move(run), {}};

  CopyUpdate out{std::move(run), {}};
  fs::path candidate = compiled;
  if (auto made = add_compiled_modules(work, compiled); !made) {
    out.notes.push_back(std::string(kCompileFailed) + made.error() + "\n");
    candidate = work;
  } else if (!fs::exists(compiled)) {
    candidate = work;  // not a zip application: nothing to compile
  }
  if (candidate == work) {
    if (auto check = version_check(work); !answered(check)) {
      out.result = check ? std::move(*check) : failed_run(check_failure_text(check));
      return out;
    }
  }

  const auto verified = verified_copy(companion);
  if (auto synced = platform::sync_file(candidate); !synced) {
    out.result = failed_run(io_error_text(synced.error()));
    return out;
  }
  std::error_code ec;
  fs::rename(candidate, verified, ec);
  if (ec) {
    out.result = failed_run(io_error_text(ec));
    return out;
  }
  gate.swap_when_idle([verified, companion] {
    if (auto failed = swap_in(verified, companion)) write_line(stderr, *failed);
  });
  return out;
}

std::optional<platform::ProcessCommand> zipapp_interpreter(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The system reads at most this much of the "#!" line.
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto line_end = head.find('\n');
  if (!head.starts_with("#!") || line_end == std::string::npos) return std::nullopt;
  // As the system splits it: the interpreter up to the first blank, the rest one argument.
  constexpr std::string_view kBlanks = " \t";
  const auto strip = [&](std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  };
  const std::string_view line = strip(std::string_view(head).substr(2, line_end - 2));
  const auto program_end = std::min(line.size(), line.find_first_of(kBlanks));
  if (program_end == 0) return std::nullopt;
  platform::ProcessCommand command{path_from_utf8(line.substr(0, program_end)), {}, std::nullopt};
  if (const auto argument = strip(line.substr(program_end)); !argument.empty()) command.args.emplace_back(argument);

  // A zip archive ends with its end record (22 bytes and a comment of at most 65,535).
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(in.tellg());
  const std::streamoff tail_size = std::min<std::streamoff>(size, 22 + 65535);
  std::string tail(static_cast<std::size_t>(tail_size), '\0');
  in.seekg(size - tail_size);
  in.read(tail.data(), tail_size);
  if (!in || tail.rfind(std::string_view("PK\x05\x06", 4)) == std::string::npos) return std::nullopt;
  return command;
}

std::expected<void, std::string> compile_zipapp(const platform::ProcessCommand& interpreter, const fs::path& from,
                                                const fs::path& to) {
  platform::ProcessCommand command = interpreter;
  // Isolated: the user's Python settings and the working folder stay out of the build step.
  command.args.insert(command.args.end(),
                      {"-I", "-c", std::string(scripts::zipapp_compile), path_to_utf8(from), path_to_utf8(to)});
  auto run = platform::run_to_completion(command);
  if (!run) return std::unexpected(io_error_text(run.error()));
  if (run->exit_code != 0) return std::unexpected(std::string(trim(utf8_lossy(run->stderr_bytes))));
  return {};
}

}  // namespace marqen::downloads
