#pragma once
// The download folder as yt-dlp reads it: the program hands it "-P home:" and the folder as the
// user wrote it, and yt-dlp resolves it itself (Python's str.strip, then os.path.expanduser,
// then os.path.expandvars).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace marqen::downloads {

struct PathReading {
  // "\" separates too, "~" is USERPROFILE, and "%NAME%" is a variable as well as "$NAME".
  bool windows = std::filesystem::path::preferred_separator == '\\';
  std::function<std::optional<std::string>(const std::string&)> variable = platform::environment_variable;
};

// The folder text with white space at both ends dropped (as trim does; Python also drops
// U+001C to U+001F), "~" alone or before a separator made the home folder (HOME without its
// trailing "/"; USERPROFILE on Windows; "~user" stays), and "$NAME", "${NAME}" (on Windows also
// "%NAME%", "%%" and "$$" for one sign) made the variable's value; a variable that is not set
// stays as written. A relative folder stays relative: yt-dlp reads it against its working
// folder, which is the program's.
std::string ytdlp_folder_text(std::string_view folder, const PathReading& reading = {});

// That folder as a path, made absolute against the program's working folder.
std::filesystem::path ytdlp_home_folder(const std::filesystem::path& folder);

}  // namespace marqen::downloads
