#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace marqen {

// Unicode White_Space trimming as the core's rules use it (ASCII blanks and the few
// multi-byte spaces), at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The UTF-8 sequence that `bytes` (not empty) starts with: a well-formed one's length, or the
// length of an ill-formed one's maximal subpart (at least one byte), which a decoder replaces by
// one U+FFFD. Well-formed excludes overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes);

// Decodes bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Writes one line (with its line break) in one write and flushes it, so that lines of other
// threads never cut into it.
void write_line(std::FILE* stream, std::string_view line);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace marqen
