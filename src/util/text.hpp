#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace marqen {

// Unicode White_Space trimming as the core's rules use it (ASCII blanks and the few
// multi-byte spaces), at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Decodes bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Writes one line (with its line break) in one write and flushes it, so that lines of other
// threads never cut into it.
void write_line(std::FILE* stream, std::string_view line);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace marqen
