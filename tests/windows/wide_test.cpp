/*
 * Checks the UTF-8 and UTF-16 conversions and Windows command-line quoting. Conversions must
 * round-trip and turn invalid input into U+FFFD. Quoted arguments must split back unchanged under
 * the system's CommandLineToArgvW.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/wide.hpp"

namespace marqen::platform::windows {
namespace {

TEST(WindowsTextTest, Utf8AndUtf16RoundTrip) {
  for (const std::string text : {"", "plain", "Tiếng Việt", "emoji \xf0\x9f\x8e\xac", "C:\\Users\\Ân\\Downloads"}) {
    EXPECT_EQ(to_utf8(to_wide(text)), text);
  }
  // A four-byte UTF-8 sequence becomes a surrogate pair of two UTF-16 units.
  EXPECT_EQ(to_wide("\xf0\x9f\x8e\xac"), std::wstring(L"\xd83c\xdfac"));
}

TEST(WindowsTextTest, InvalidSequencesBecomeReplacementCharacters) {
  // 0xd800 and 0xdc00 alone are unpaired surrogates, and byte 0xff is never valid UTF-8; each
  // becomes one replacement character.
  EXPECT_EQ(to_utf8(std::wstring(L"a") + wchar_t(0xd800) + L"b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0xdc00))), "\xef\xbf\xbd");
  EXPECT_EQ(to_utf8(to_wide("a\xff" "b")), "a\xef\xbf\xbd" "b");
}

struct QuoteCase {
  std::wstring arg;
  std::wstring quoted;
};

TEST(WindowsTextTest, ArgumentsAreQuotedOnlyWhenNeeded) {
  // Quoting applies to empty arguments and ones with a blank, tab or quote. Backslashes double
  // only before a quote or the closing quote, so a\"b c gets three backslashes before its quote.
  const std::vector<QuoteCase> cases = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"quote\"in", L"\"quote\\\"in\""},
      {L"back\\slash", L"back\\slash"},
      {L"ends\\ with\\", L"\"ends\\ with\\\\\""},
      {L"a\\\"b c", L"\"a\\\\\\\"b c\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << to_utf8(c.arg);
}

// The system's own parser reads back exactly the arguments that were quoted.
TEST(WindowsTextTest, CommandLinesSplitBackIntoTheSameArguments) {
  const std::vector<std::wstring> args = {L"", L"a b", L"\"", L"\\", L"\\\\\"", L"x\\\\", L"tab\t", L"-P",
                                          L"home:C:\\Users\\me\\Downloads\\Marqen", L"100%"};
  const std::wstring line = build_command_line(L"C:\\Program Files\\Marqen\\yt-dlp.exe", args);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::wstring> back(argv + 1, argv + argc);
  EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\Marqen\\yt-dlp.exe");
  LocalFree(argv);
  EXPECT_EQ(back, args);
}

}  // namespace
}  // namespace marqen::platform::windows
