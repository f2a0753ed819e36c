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
//   "file": {"title", "id", "ext", "content"}: written as yt-dlp does, named by the "-o"
//     template, first into the "-P temp:" folder as ".part", then moved into the "-P home:"
//     folder as yt-dlp reads it (see output_path), and named by the "--print after_move:" line;
//   "hang": wait to be ended (before the file is moved); "die": end as a killed process does;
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

#include "fake_ytdlp/self.hpp"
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
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Python's os.path.expanduser for "~" alone or "~" and a separator (HOME; USERPROFILE on
// Windows); "~user" stays.
std::string expand_user(const std::string& text) {
  if (!text.starts_with('~')) return text;
  std::size_t i = 1;
  while (i < text.size() && !is_separator(text[i])) ++i;
  if (i != 1) return text;
  auto home = env_utf8(kWindowsPaths ? "USERPROFILE" : "HOME");
  if (!home) return text;
  while (home->size() > 1 && is_separator(home->back())) home->pop_back();
  return *home + text.substr(1);
}

// Python's os.path.expandvars: "$NAME" and "${NAME}", on Windows also "%NAME%" (and "%%", "$$"
// for one sign); a variable that is not set stays as it was written.
std::string expand_vars(const std::string& text) {
  std::string r;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (kWindowsPaths && c == '%') {
      const auto close = text.find('%', i + 1);
      if (close == std::string::npos) {
        r += text.substr(i);
        break;
      }
      const std::string name = text.substr(i + 1, close - i - 1);
      const auto value = name.empty() ? std::optional<std::string>("%") : env_utf8(name);
      r += value ? *value : text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '$' && kWindowsPaths && i + 1 < text.size() && text[i + 1] == '$') {
      r += '$';
      i += 2;
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{' && text.find('}', i) != std::string::npos) {
      const auto close = text.find('}', i);
      const auto value = env_utf8(text.substr(i + 2, close - i - 2));
      r += value ? *value : text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '$' && i + 1 < text.size() && name_char(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && name_char(text[end])) ++end;
      const auto value = env_utf8(text.substr(i + 1, end - i - 1));
      r += value ? *value : text.substr(i, end - i);
      i = end;
    } else {
      r += c;
      ++i;
    }
  }
  return r;
}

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

// Where yt-dlp puts a file of the "-P home:" folder: the folder with blanks at both ends
// dropped, "~" and variables expanded, joined with the name, and on Windows sanitized. A
// relative folder gives a relative path, read against the working folder.
std::string output_path(std::string home, const std::string& name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!home.empty() && blank(home.back())) home.pop_back();
  while (!home.empty() && blank(home.front())) home.erase(0, 1);
  home = expand_vars(expand_user(home));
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
    part = path_from_utf8(*temp) / path_from_utf8(name + ".part");
    final_text = output_path(*home, name);
    final_file = path_from_utf8(final_text);
    fs::create_directories(part->parent_path());
    std::ofstream(*part, std::ios::binary) << f.value("content", "");
  }

  if (b.value("hang", false)) hang();
  if (b.value("die", false)) die();

  if (part) {
    if (final_file->has_parent_path()) fs::create_directories(final_file->parent_path());
    fs::rename(*part, *final_file);
    if (auto print = option_value(args, "--print", "after_move:")) out(fill(*print, {{"filepath", final_text}}) + "\n");
  }
  return b.value("exit", 0);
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
