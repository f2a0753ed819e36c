// A stand-in for yt-dlp, built with the tests for every system (a Windows program under Wine),
// so that the job runner, media information and the self-update run through a real process on
// both. Placed as the companion "yt-dlp" (tests/support/fake_ytdlp.hpp), it reads what to do
// from "fake-yt-dlp.json" beside itself and records every run in "runs/<kind>-<n>/" there.
//
// The plan holds one entry per kind of run ("update" for "--update-to", "info" for
// "--dump-single-json", "download" otherwise): a behaviour, or a list of them for the 1st,
// 2nd ... run (the last one repeats). A behaviour has, each optional and in this order:
//   "stdout", "stderr": lines to print;
//   "progress": rows of [percent, speed, eta], printed through the "--progress-template" the
//     program sent;
//   "file": {"title", "id", "ext", "content", "size"}: written as yt-dlp does, named by the
//     "-o" template, first into the "-P temp:" folder as ".part" ("content" repeated to "size"
//     bytes when given; a full disk fails the run as yt-dlp's "No space left on device"), then
//     moved into the "-P home:" folder as yt-dlp reads it (see output_path) the way yt-dlp moves
//     it (a rename, else a copy and a delete), and named by the "--print after_move:" line; a
//     file already there under the final name is only named, as yt-dlp's "already downloaded";
//   "hang": wait to be ended (before the file is moved); "die": end as a killed process does;
//   "die_in_move": end so half way through a copy to the final name (a rename is never cut);
//   "exit": the exit code (0).
// In every text "{run}" is the run's number and "{byte:ff}" one raw byte (for output that is
// not UTF-8). Named "ffmpeg", it answers "-version" as a converter does, with the exit code
// that MARQEN_FAKE_FFMPEG_EXIT names (0 when unset), and, while MARQEN_FAKE_FFMPEG_RUNS is set,
// adds a line for each run to "ffmpeg-runs.log" beside itself.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "downloads/ytdlp_paths.hpp"
#include "fake_ytdlp/self.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace marqen::fake_ytdlp {
namespace {

namespace fs = std::filesystem;

void out(std::string_view text) { write_stream(false, text); }
void err(std::string_view text) { write_stream(true, text); }

std::string expand(std::string_view text, int run) {
  std::string r;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("{run}")) {
      r += std::to_string(run);
      i += 5;
    } else if (text.substr(i).starts_with("{byte:") && i + 9 <= text.size() && text[i + 8] == '}') {
      r.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 6, 2)), nullptr, 16)));
      i += 9;
    } else {
      r.push_back(text[i++]);
    }
  }
  return r;
}

// The characters that Windows refuses in names become yt-dlp's full-width look-alikes, on every
// system alike, so that a test expects one name.
std::string sanitize(std::string_view text) {
  static const std::map<char, std::string> kSubstitutes = {
      {'"', "\xef\xbc\x82"}, {'*', "\xef\xbc\x8a"}, {':', "\xef\xbc\x9a"}, {'<', "\xef\xbc\x9c"}, {'>', "\xef\xbc\x9e"},
      {'?', "\xef\xbc\x9f"}, {'|', "\xef\xbd\x9c"}, {'/', "\xe2\xa7\xb8"}, {'\\', "\xe2\xa7\xb9"}};
  std::string r;
  for (char c : text) {
    auto it = kSubstitutes.find(c);
    r += it == kSubstitutes.end() ? std::string(1, c) : it->second;
  }
  return r;
}

// The first `bytes` bytes, cut back to a whole UTF-8 character.
std::string cut_bytes(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// yt-dlp's output template: "%(name)s" and "%(name).NB"; an unknown name is "NA".
std::string fill(std::string_view tmpl, const std::map<std::string, std::string>& fields) {
  std::string r;
  for (std::size_t i = 0; i < tmpl.size();) {
    const auto close = tmpl.find(')', i);
    if (!tmpl.substr(i).starts_with("%(") || close == std::string_view::npos) {
      r.push_back(tmpl[i++]);
      continue;
    }
    const std::string name(tmpl.substr(i + 2, close - i - 2));
    const auto it = fields.find(name);
    std::string value = it == fields.end() ? "NA" : it->second;
    std::size_t end = close + 1;
    if (end < tmpl.size() && tmpl[end] == 's') {
      ++end;
    } else if (end < tmpl.size() && tmpl[end] == '.') {
      const auto b = tmpl.find('B', end);
      if (b != std::string_view::npos) {
        value = cut_bytes(value, std::stoul(std::string(tmpl.substr(end + 1, b - end - 1))));
        end = b + 1;
      }
    }
    r += value;
    i = end;
  }
  return r;
}

bool is_separator(char c) { return c == '/' || (kWindowsPaths && c == '\\'); }

// yt-dlp's sanitize_path on Windows: the path normalised, then in every name but "." and ".."
// each of /<>:"|\?* and a last character that is a blank or a dot made "#"; the drive stays.
std::string sanitize_windows_path(const std::string& text) {
  const fs::path p = path_from_utf8(text).lexically_normal();
  fs::path out = p.root_name();
  if (p.has_root_name()) out += path_from_utf8("\\");
  else if (p.has_root_directory()) out = p.root_directory();
  for (const auto& part : p.relative_path()) {
    std::string name = path_to_utf8(part);
    if (name != "." && name != "..") {
      for (char& c : name)
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '#';
      if (!name.empty() && (name.back() == ' ' || name.back() == '.' || name.back() == '\t')) name.back() = '#';
    }
    out /= path_from_utf8(name);
  }
  return path_to_utf8(out);
}

// Where yt-dlp puts a file of the "-P home:" folder: the folder as it reads it, joined with the
// name, and on Windows sanitized. A relative folder gives a relative path, read against the
// working folder.
std::string output_path(const std::string& folder, const std::string& name) {
  const std::string home = downloads::ytdlp_folder_text(folder);
  std::string joined = home.empty() || is_separator(home.back()) ? home + name : home + (kWindowsPaths ? "\\" : "/") + name;
  return kWindowsPaths ? sanitize_windows_path(joined) : joined;
}

// The value after `option` whose text begins with `prefix` (the prefix taken off).
std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view option,
                                        std::string_view prefix = "") {
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == option && args[i + 1].starts_with(prefix)) return args[i + 1].substr(prefix.size());
  return std::nullopt;
}

std::string_view kind_of(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--update-to") return "update";
    if (a == "--dump-single-json") return "info";
  }
  return "download";
}

// Claims the next number of this kind of run (making a folder is atomic, so runs at the same
// time never share one) and records the run there.
int record_run(const fs::path& folder, std::string_view kind, const std::vector<std::string>& args) {
  const fs::path runs = folder / "runs";
  fs::create_directories(runs);
  for (int n = 1;; ++n) {
    const fs::path dir = runs / path_from_utf8(std::string(kind) + "-" + std::to_string(n));
    if (!fs::create_directory(dir)) continue;
    std::ofstream(dir / "args.json", std::ios::binary) << dump_json(Json(std::vector<std::string>(args.begin() + 1, args.end())));
    std::ofstream(dir / "pid") << own_pid();
    return n;
  }
}

Json behaviour_of(const fs::path& folder, std::string_view kind, int run) {
  std::ifstream in(folder / "fake-yt-dlp.json", std::ios::binary);
  if (!in) return nullptr;
  const Json plan = Json::parse(in);
  const Json b = plan.value(std::string(kind), Json());
  if (!b.is_array()) return b;
  if (b.empty()) return nullptr;
  return b.at(std::min<std::size_t>(static_cast<std::size_t>(run), b.size()) - 1);
}

[[noreturn]] void hang() {
  // Ended by the test's kill long before; never lingers past ten minutes.
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::exit(9);
}

void print_lines(const Json& lines, bool to_stderr, int run) {
  for (const auto& line : lines) write_stream(to_stderr, expand(line.get<std::string>(), run) + "\n");
}

// The file's bytes: "content", repeated to "size" bytes when that is given.
std::string content_of(const Json& f) {
  std::string content = f.value("content", "");
  if (!f.contains("size")) return content;
  const auto size = f["size"].get<std::size_t>();
  if (content.empty()) content = "0123456789abcdef";
  std::string out;
  out.reserve(size);
  while (out.size() < size) out += content.substr(0, size - out.size());
  return out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  return static_cast<bool>(file.flush());
}

// What yt-dlp says when a write finds the disk full, and its exit code.
int no_space() {
  err("ERROR: unable to write data: [Errno 28] No space left on device\n");
  return 1;
}

// The copy half of shutil.move: what was written stays when the disk fills or the process dies.
// `die_half_way` ends the process as a kill does once half the file is there.
bool copy_file_cut(const fs::path& from, const fs::path& to, bool die_half_way) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream file(to, std::ios::binary | std::ios::trunc);
  if (die_half_way) {
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    file.flush();
    die();
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

int name_final_file(const std::vector<std::string>& args, const std::string& final_text, const Json& b) {
  if (!final_text.empty())
    if (auto print = option_value(args, "--print", "after_move:")) out(fill(*print, {{"filepath", final_text}}) + "\n");
  return b.value("exit", 0);
}

int act(const std::vector<std::string>& args, const Json& b, int run) {
  print_lines(b.value("stdout", Json::array()), false, run);
  print_lines(b.value("stderr", Json::array()), true, run);

  // "--progress-template download:TEMPLATE" and "--print after_move:TEMPLATE": the type and
  // the moment come first.
  auto progress = option_value(args, "--progress-template", "download:");
  for (const auto& row : b.value("progress", Json::array())) {
    if (!progress) break;
    out(fill(*progress, {{"progress._percent_str", row.at(0).get<std::string>()},
                         {"progress._speed_str", row.at(1).get<std::string>()},
                         {"progress._eta_str", row.at(2).get<std::string>()}}) +
        "\n");
  }

  std::optional<fs::path> part, final_file;
  std::string final_text;
  if (b.contains("file")) {
    const Json& f = b["file"];
    const auto home = option_value(args, "-P", "home:");
    const auto temp = option_value(args, "-P", "temp:");
    const auto tmpl = option_value(args, "-o");
    if (!home || !temp || !tmpl) {
      err("stand-in: no -P home:, -P temp: or -o\n");
      return 2;
    }
    const std::string name = fill(*tmpl, {{"title", sanitize(expand(f.value("title", "NA"), run))},
                                          {"id", sanitize(f.value("id", "NA"))},
                                          {"ext", f.value("ext", "mp4")}});
    final_text = output_path(*home, name);
    final_file = path_from_utf8(final_text);
    // A file of the final name is "already downloaded": yt-dlp writes nothing and names it.
    std::error_code ec;
    if (fs::exists(*final_file, ec)) return name_final_file(args, final_text, b);
    part = path_from_utf8(*temp) / path_from_utf8(name + ".part");
    fs::create_directories(part->parent_path());
    if (!write_file(*part, content_of(f))) return no_space();
  }

  if (b.value("hang", false)) hang();
  if (b.value("die", false)) die();

  if (part) {
    // yt-dlp's last steps: the part takes the final name in the temporary folder, then that file
    // moves to the download folder as Python's shutil.move does it: a rename, and where the
    // volumes differ, a copy to the final name and then a delete.
    const fs::path done = part->parent_path() / final_file->filename();
    fs::rename(*part, done);
    if (final_file->has_parent_path()) fs::create_directories(final_file->parent_path());
    // Python's os.rename: never a copy (libstdc++'s rename on Windows would copy between drives).
    if (!platform::rename_entry(done, *final_file)) {
      if (!copy_file_cut(done, *final_file, b.value("die_in_move", false))) return no_space();
      fs::remove(done);
    }
  }
  return name_final_file(args, final_text, b);
}

int run_stand_in(const std::vector<std::string>& args) {
  // Also under the names of provisioning ("ffmpeg.exe.part"), in any letter case.
  std::string name = path_to_utf8(path_from_utf8(args.at(0)).filename());
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name.starts_with("ffmpeg")) {
    if (args.size() != 2 || args[1] != "-version") return 2;
    out("ffmpeg version stand-in\n");
    if (std::getenv("MARQEN_FAKE_FFMPEG_RUNS")) {
      if (auto folder = platform::executable_folder())
        std::ofstream(*folder / "ffmpeg-runs.log", std::ios::binary | std::ios::app) << "-version\n";
    }
    const char* code = std::getenv("MARQEN_FAKE_FFMPEG_EXIT");
    return code ? std::atoi(code) : 0;
  }
  auto folder = platform::executable_folder();
  if (!folder) {
    err("stand-in: " + folder.error() + "\n");
    return 2;
  }
  const auto kind = kind_of(args);
  const int run = record_run(*folder, kind, args);
  const Json b = behaviour_of(*folder, kind, run);
  if (b.is_null()) {
    // Unplanned, it answers like an update that had nothing to do.
    if (kind != "update") return 0;
    std::string line = "stand-in";
    for (std::size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    out(line + "\n");
    return 0;
  }
  return act(args, b, run);
}

}  // namespace
}  // namespace marqen::fake_ytdlp

int main(int argc, char** argv) {
  try {
    return marqen::fake_ytdlp::run_stand_in(marqen::fake_ytdlp::utf8_arguments(argc, argv));
  } catch (const std::exception& e) {
    marqen::fake_ytdlp::err(std::string("stand-in failed: ") + e.what() + "\n");
    return 2;
  }
}
