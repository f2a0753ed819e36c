// Planted conversions for check.py --self-test: the rules that a line's marker names must be
// found there, and nothing else anywhere. Never built; it stands for a new file of the program.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "util/path_text.hpp"

namespace fs = std::filesystem;

void planted(const std::string& text, fs::path path, std::string_view view, const char* name) {
  fs::path a = text;                                // finds: text_to_path
  fs::path b(view);                                 // finds: text_to_path
  fs::path c(text.begin(), text.end());             // finds: text_to_path
  fs::path d = fs::u8path(text);                    // finds: text_to_path, path_in_template
  fs::create_directories(text);                     // finds: text_to_path
  (void)fs::exists(path / text);                    // finds: text_to_path
  (void)(path == text);                             // finds: text_to_path
  fs::path e = "T\xe1\xba\xa3i v\xe1\xbb\x81";      // finds: literal_to_path
  fs::path f = "Tải về";                            // finds: literal_to_path
  path /= text;                                     // finds: text_into_path
  path += std::string(".part");                     // finds: text_into_path
  path.replace_extension(text);                     // finds: text_to_path
  path += "\xc3\xa9";                               // finds: literal_into_path
  std::string g = path.string();                    // finds: path_to_text
  auto h = path.u8string();                         // finds: path_to_text
  auto i = path.filename().generic_string();        // finds: path_to_text
  std::ofstream j(text);                            // finds: text_to_file
  std::ifstream k;
  k.open(text + ".txt");                            // finds: text_to_file
  std::FILE* l = std::fopen(name, "rb");            // finds: text_to_file
  std::optional<fs::path> m;
  (void)(m == text);                                // finds: path_in_template
  std::optional<fs::path> n = text;                 // finds: path_in_template
  std::vector<fs::path> o;
  o.emplace_back(text);                             // finds: path_in_template
  o.push_back(text);                                // finds: text_to_path
  (void)(m == "Tải về");                            // finds: literal_in_template

  // The helpers, paths and ASCII literals are the way.
  fs::path p = marqen::path_from_utf8(text) / "media" / "clip.mp4";
  p += ".part";
  p.replace_extension(".mp4");
  std::string q = marqen::path_to_utf8(p) + marqen::path_display(p.filename());
  std::ofstream r(p / "x.txt");
  (void)(p.filename() == "clip.mp4");
  std::optional<fs::path> s = p;
  (void)(s == p);
  (void)(s == "clip.mp4");
  o.push_back(p);
  fs::path t = u8"Tải về";
  (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)h, (void)i, (void)l, (void)q, (void)t;
}
