#pragma once
// What the stand-in yt-dlp needs of its system: its arguments as UTF-8, unbuffered output that
// keeps every byte, its process id, and an end as abrupt as a kill.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marqen::fake_ytdlp {

std::vector<std::string> utf8_arguments(int argc, char** argv);
void write_stream(bool to_stderr, std::string_view bytes);
int own_pid();
// Ends the process at once, as the system ends a killed one: by SIGKILL on POSIX (no exit
// code), by TerminateProcess on Windows.
[[noreturn]] void die();

// Whether yt-dlp reads paths the Windows way here: "\" separators, drives, "%NAME%".
extern const bool kWindowsPaths;

}  // namespace marqen::fake_ytdlp
