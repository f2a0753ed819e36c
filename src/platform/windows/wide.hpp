#pragma once
// Text at the Windows API boundary: the core speaks UTF-8, the system UTF-16. Every conversion
// of the Windows platform layer goes through these.
#include <span>
#include <string>
#include <string_view>

namespace marqen::platform::windows {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// One argument quoted for a command line, by the rules that CommandLineToArgvW and the C
// runtime use to split it again: quotes only when needed, backslashes doubled before a quote.
std::wstring quote_argument(std::wstring_view arg);
// The program (never backslash-escaped: the system reads it up to the next quote) followed by
// every argument, each quoted as above.
std::wstring build_command_line(std::wstring_view program, std::span<const std::wstring> args);

}  // namespace marqen::platform::windows
