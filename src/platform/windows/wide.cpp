/*
 * Converts text between UTF-8 and UTF-16 with the system's measure-then-write conversions, and
 * builds command lines that the usual argument splitting reads back unchanged.
 */
#include "platform/windows/wide.hpp"

#include <windows.h>

namespace marqen::platform::windows {

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns early: the conversion API treats a zero length as an error.
  if (utf8.empty()) return {};
  // The first call only measures; the second writes into a string of exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  // WideCharToMultiByte's own handling of lone surrogates differs between systems, so they are
  // replaced here first.
  std::wstring clean;
  clean.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      clean.push_back(c);
      clean.push_back(wide[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      clean.push_back(static_cast<wchar_t>(0xFFFD));
    } else {
      clean.push_back(c);
    }
  }
  if (clean.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring quote_argument(std::wstring_view arg) {
  // An argument with no blank, tab, newline, vertical tab or quote is passed as is; an empty one
  // still gets quotes, so it stays an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // n backslashes before a quote become 2n + 1 so the quote stays literal: a, backslash,
      // quote, b becomes a, three backslashes, quote, b.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that it stays a quote.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring build_command_line(std::wstring_view program, std::span<const std::wstring> args) {
  std::wstring line;
  // The program is quoted whole but never escaped; an empty one becomes two quotes so it still
  // fills the first place.
  if (program.find_first_of(L" \t") != std::wstring_view::npos || program.empty()) {
    line = L"\"" + std::wstring(program) + L"\"";
  } else {
    line = program;
  }
  for (const auto& a : args) {
    line.push_back(L' ');
    line += quote_argument(a);
  }
  return line;
}

}  // namespace marqen::platform::windows
