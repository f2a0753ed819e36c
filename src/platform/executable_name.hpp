#pragma once
#include <string>
#include <string_view>

namespace marqen::platform {

// The file name of an executable on this system: "yt-dlp" (POSIX) / "yt-dlp.exe" (Windows).
std::string executable_file_name(std::string_view stem);

}  // namespace marqen::platform
