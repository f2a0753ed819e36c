/*
 * Provides byte-level text helpers: whitespace trimming that knows the ASCII blanks and a fixed
 * set of multi-byte spaces, a validating UTF-8 sequence scanner, lossy decoding built on that
 * scanner, and a flushed line writer. Trimming only narrows views and never copies. utf8_lossy
 * copies ASCII bytes directly and asks utf8_sequence_at only about bytes from 0x80 up.
 */
#include "util/text.hpp"

#include <array>

namespace marqen {
namespace {

// Length of the White_Space character at the start of `s`, or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c < 0x80) return 0;
  // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  static constexpr std::array<std::string_view, 17> kSpaces = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
      "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
      "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf"};
  // Matched by byte prefix, so ill-formed bytes simply fail every comparison; two further
  // three-byte spaces are tested after the table.
  for (auto sp : kSpaces)
    if (s.starts_with(sp)) return sp.size();
  if (s.starts_with("\xe2\x81\x9f") || s.starts_with("\xe3\x80\x80")) return 3;
  return 0;
}

std::size_t space_before_end(std::string_view s) {
  // Tries tails of 1 to 3 bytes and accepts one only when it is exactly one whole space, so a
  // stray continuation byte at the end is never cut off alone.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    if (space_at(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  while (auto n = space_at(text)) text.remove_prefix(n);
  return text;
}

// Removes one trailing space per step until the end is not a space.
std::string_view trim_end(std::string_view text) {
  while (auto n = space_before_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

Utf8Sequence utf8_sequence_at(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  std::size_t len = 0;
  // lo and hi bound only the second byte: E0 needs at least A0 (no overlong form), ED at most 9F
  // (no surrogate), F0 at least 90, and F4 at most 8F (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) len = 2;
  else if (c >= 0xe0 && c <= 0xef) { len = 3; if (c == 0xe0) lo = 0xa0; if (c == 0xed) hi = 0x9f; }
  else if (c >= 0xf0 && c <= 0xf4) { len = 4; if (c == 0xf0) lo = 0x90; if (c == 0xf4) hi = 0x8f; }
  // C0, C1, F5 to FF and a stray continuation byte start no sequence, so they count as one invalid
  // byte.
  if (len == 0) return {1, false};
  // Maximal subpart rule: an ill-formed sequence is its valid prefix.
  for (std::size_t j = 1; j < len; ++j) {
    // A sequence cut off by the end is invalid with the length reached; E2 82 at the end gives {2,
    // false}.
    if (j >= n) return {j, false};
    const unsigned char l = (j == 1) ? lo : 0x80, h = (j == 1) ? hi : 0xbf;
    // E0 80 stops at j = 1, below lo, giving {1, false}, so the 80 is examined again on its own.
    if (p[j] < l || p[j] > h) return {j, false};
  }
  return {len, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const auto sequence = utf8_sequence_at(bytes.substr(i));
    // Each invalid run becomes one U+FFFD; F0 9F 41 gives U+FFFD and then A.
    if (sequence.valid) out.append(bytes.substr(i, sequence.length));
    else out += "\xef\xbf\xbd";
    i += sequence.length;
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

void write_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  // Flushing right after the single fwrite pushes the line out before another thread's output can
  // follow into the buffer.
  std::fflush(stream);
}

}  // namespace marqen
