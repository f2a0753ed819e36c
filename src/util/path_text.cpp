/*
 * Converts between std::filesystem paths and UTF-8 text without the narrow string forms. Text
 * becomes a path through a u8string after lossy repair. A path becomes text through its native
 * form, and a wide native string is encoded to UTF-8 by hand.
 */
#include "util/path_text.hpp"

#include "util/text.hpp"

namespace marqen {
namespace {

// The native form of a path is a std::string on POSIX and a std::wstring on Windows; overload
// resolution picks the one that applies.
[[maybe_unused]] std::string native_to_utf8(const std::string& native) { return native; }

// Joins a high surrogate with a following low one into a single code point and writes each code
// point as 1 to 4 UTF-8 bytes; for example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, which takes four bytes.
[[maybe_unused]] std::string native_to_utf8(const std::wstring& native) {
  std::string out;
  out.reserve(native.size());
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  };
  for (std::size_t i = 0; i < native.size(); ++i) {
    const auto c = static_cast<char32_t>(native[i]);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < native.size()) {
      const auto d = static_cast<char32_t>(native[i + 1]);
      if (d >= 0xdc00 && d <= 0xdfff) {
        put(0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00));
        ++i;
        continue;
      }
    }
    // A lone low surrogate, or a high one not followed by a low one or at the end, becomes U+FFFD.
    put(c >= 0xd800 && c <= 0xdfff ? char32_t{0xfffd} : c);
  }
  return out;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

// path_to_utf8 passes POSIX bytes through unchanged, so they are repaired here.
std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path_to_utf8(path)); }

}  // namespace marqen
