#include "downloads/ytdlp_update.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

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
constexpr std::string_view kCompanionReplaced = "yt-dlp da bi thay bang ban khac trong luc cap nhat";
constexpr auto kRunnable = static_cast<fs::perms>(0755);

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

// The copy answers --version: nothing, or the text of why not.
std::optional<std::string> version_failure(const fs::path& copy) {
  const auto check = platform::run_to_completion({copy, {"--version"}, std::nullopt});
  if (!check) return io_error_text(check.error());
  if (check->exit_code != 0) return std::string(trim(utf8_lossy(check->stderr_bytes)));
  return std::nullopt;
}

// Modes set, never copied: a mode read from a file that is gone would be none at all.
std::optional<std::string> make_runnable(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, kRunnable, fs::perm_options::replace, ec);
  if (ec) return io_error_text(ec);
  return std::nullopt;
}

// A rename is durable once its folder is written through. A folder that cannot be synced
// leaves the rename as made; after a power cut the name then leads to the old file or the new.
void make_durable(const fs::path& renamed) { (void)platform::sync_folder(renamed.parent_path()); }

std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// A zip archive ends with its end record (22 bytes and a comment of at most 65,535): the
// file's last bytes that can hold it, where they begin, and where the record stands in them.
struct ZipEnd {
  std::string tail;
  std::streamoff tail_offset = 0;
  std::size_t at = 0;
};

std::optional<ZipEnd> zip_end_record(std::ifstream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(in.tellg());
  if (!in || size < 22) return std::nullopt;
  ZipEnd end;
  const std::streamoff tail_size = std::min<std::streamoff>(size, 22 + 65535);
  end.tail_offset = size - tail_size;
  end.tail.assign(static_cast<std::size_t>(tail_size), '\0');
  in.seekg(end.tail_offset);
  in.read(end.tail.data(), tail_size);
  end.at = end.tail.rfind(std::string_view("PK\x05\x06", 4));
  if (!in || end.at == std::string::npos || end.at + 22 > end.tail.size()) return std::nullopt;
  return end;
}

// Whether the zip archive at the end of `file` names any compiled module (".pyc"). Read from
// its central directory, found where the end record says, counted back from that record (a
// zip application's "#!" line shifts every offset the archive holds).
bool holds_compiled_modules(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const auto end = zip_end_record(in);
  if (!end) return false;
  const std::streamoff directory_size = le(end->tail, end->at + 12, 4);
  const std::streamoff directory_at = end->tail_offset + static_cast<std::streamoff>(end->at) - directory_size;
  if (directory_at < 0) return false;
  std::string directory(static_cast<std::size_t>(directory_size), '\0');
  in.seekg(directory_at);
  in.read(directory.data(), directory_size);
  if (!in) return false;
  for (std::size_t at = 0; at + 46 <= directory.size() && directory.compare(at, 4, "PK\x01\x02", 4) == 0;) {
    const std::size_t name_size = le(directory, at + 28, 2);
    const std::size_t next = at + 46 + name_size + le(directory, at + 30, 2) + le(directory, at + 32, 2);
    if (at + 46 + name_size > directory.size()) return false;
    if (std::string_view(directory).substr(at + 46, name_size).ends_with(".pyc")) return true;
    at = next;
  }
  return false;
}

// `source` with its modules compiled, written to `compiled` and checked; the error is the text
// of what failed.
std::optional<std::string> compile_checked(const platform::ProcessCommand& interpreter, const fs::path& source,
                                           const fs::path& compiled) {
  if (auto made = compile_zipapp(interpreter, source, compiled); !made) return made.error();
  if (auto failed = make_runnable(compiled)) return failed;
  return version_failure(compiled);
}

// The checked copy in the companion's place, while the companion is still the file it was made
// from; a copy that cannot go in is removed. The lines that tell why not, each opened by
// `opening`, and one more when the copy could not be removed either.
std::vector<std::string> swap_in(const fs::path& verified, const fs::path& companion,
                                 const platform::FileIdentity& made_from, std::string_view opening) {
  std::vector<std::string> lines;
  std::error_code ec;
  const auto now = platform::file_identity(companion);
  if (now && *now == made_from) {
    fs::rename(verified, companion, ec);
    if (!ec) {
      make_durable(companion);
      return lines;
    }
    lines.push_back(std::string(opening) + io_error_text(ec) + "\n");
  } else {
    lines.push_back(std::string(opening) + std::string(kCompanionReplaced) + "\n");
  }
  fs::remove(verified, ec);
  if (ec) lines.push_back(std::string(kLeftoverFailed) + path_display(verified) + ": " + io_error_text(ec) + "\n");
  return lines;
}

}  // namespace

fs::path verified_copy(const fs::path& companion, const platform::FileIdentity& made_from) {
  return beside(companion, fmt::format("{}-{:x}-{:x}-{:x}-{:x}-{:x}", kVerifiedMark, made_from.volume, made_from.index,
                                       made_from.size, static_cast<std::uint64_t>(made_from.modified),
                                       static_cast<std::uint64_t>(made_from.changed)));
}

std::vector<std::string> settle_companion_copies(const fs::path& companion) {
  std::vector<std::string> lines;
  const std::string name = path_to_utf8(companion.filename());
  const std::string work_prefix = name + std::string(kWorkCopyMark);
  const std::string verified_prefix = name + std::string(kVerifiedMark);
  std::vector<fs::path> left, verified;
  std::error_code ec;
  for (fs::directory_iterator it(companion.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = path_to_utf8(it->path().filename());
    if (entry.starts_with(work_prefix)) left.push_back(it->path());
    if (entry.starts_with(verified_prefix)) verified.push_back(it->path());
  }
  const auto identity = platform::file_identity(companion);
  const auto current = identity ? std::optional<fs::path>(verified_copy(companion, *identity)) : std::nullopt;
  for (const auto& copy : verified) {
    if (copy == current) {
      for (auto& line : swap_in(copy, companion, *identity, kSwapFailed)) lines.push_back(std::move(line));
    } else {
      left.push_back(copy);
    }
  }
  for (const auto& copy : left) {
    std::error_code removed;
    fs::remove(copy, removed);
    if (removed) lines.push_back(std::string(kLeftoverFailed) + path_display(copy) + ": " + io_error_text(removed) + "\n");
  }
  return lines;
}

CopyUpdate update_on_copy(const platform::ProcessCommand& update, CompanionGate& gate) {
  const fs::path& companion = update.program;
  const auto identity = platform::file_identity(companion);
  if (!identity) return {std::unexpected(identity.error()), std::nullopt, std::nullopt};
  const auto work = beside(companion, std::string(kWorkCopyMark) + new_uuid_v4());
  auto compiled = work;
  compiled += ".pyc";
  Scratch scratch{{work, compiled}};

  if (auto copied = platform::copy_executable(companion, work); !copied)
    return {std::unexpected(copied.error()), std::nullopt, std::nullopt};
  platform::ProcessCommand on_copy = update;
  on_copy.program = work;
  CopyUpdate out{platform::run_to_completion(on_copy), std::nullopt, std::nullopt};
  const bool updated = out.result && out.result->exit_code == 0;

  // 2. A new build runs, or the update failed.
  const bool brought = updated && !same_content(work, companion);
  if (brought) {
    auto failed = make_runnable(work);
    if (!failed) failed = version_failure(work);
    if (failed) {
      out.result = failed_run(std::move(*failed));
      return out;
    }
  }
  // What fails from here on fails the update when it brought a new build, else only the
  // compiling of the companion's modules.
  const auto fail = [&](std::string text) {
    if (brought) out.result = failed_run(std::move(text));
    else out.compile_failure = std::string(kCompileFailed) + text + "\n";
    return out;
  };

  // 3. Compiled modules.
  const fs::path& source = brought ? work : companion;
  const auto interpreter = zipapp_interpreter(source);
  const bool compile = interpreter && (brought || !holds_compiled_modules(source));
  if (!brought && !compile) return out;
  fs::path candidate = work;
  if (compile) {
    if (auto failed = compile_checked(*interpreter, source, compiled)) {
      if (!brought) return fail(std::move(*failed));
      out.compile_failure = std::string(kCompileFailed) + *failed + "\n";
    } else {
      candidate = compiled;
    }
  }

  // 4. In place.
  const auto verified = verified_copy(companion, *identity);
  if (auto synced = platform::sync_file(candidate); !synced) return fail(io_error_text(synced.error()));
  std::error_code ec;
  fs::rename(candidate, verified, ec);
  if (ec) return fail(io_error_text(ec));
  make_durable(verified);
  const std::string_view opening = brought ? kSwapFailed : kCompileFailed;
  auto failed_at_once = std::make_shared<std::vector<std::string>>();
  gate.swap_when_idle([verified, companion, made_from = *identity, opening, failed_at_once](bool at_once) {
    auto lines = swap_in(verified, companion, made_from, opening);
    if (at_once) *failed_at_once = std::move(lines);
    else
      for (const auto& line : lines) write_line(stderr, line);
  });
  if (failed_at_once->empty()) return out;
  std::string lines;
  for (const auto& line : *failed_at_once) lines += line;
  if (brought) out.swap_failure = std::move(lines);
  else out.compile_failure = std::move(lines);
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

  if (!zip_end_record(in)) return std::nullopt;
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
