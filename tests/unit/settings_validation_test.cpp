/*
 * Tests validate_settings, the naming-template rule and the cookie-file check, then the
 * set_settings command that applies them. Each rule fails with one fixed message, and failure_text
 * turns a result into that message or an empty string, so a table can list the expected text
 * directly. The rules run in a fixed order: theme and language, concurrency, naming template, then
 * cookies file, and the first one to fail decides the message. set_settings reads its JSON
 * argument, validates it, stores it as sent and replies the record read back, and a refused record
 * leaves the stored settings as they were.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/settings_validation.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

using testing::call_command;
using testing::CoreApp;

const std::string kThemeText = "Cài đặt không hợp lệ: Giao diện hoặc ngôn ngữ không hợp lệ.";
const std::string kConcurrencyText = "Cài đặt không hợp lệ: Giới hạn tải đồng thời phải từ 1 đến 10.";
const std::string kTemplateText =
    "Cài đặt không hợp lệ: Mẫu tên phải chứa %(ext)s và không được chứa đường dẫn hoặc '..'.";
const std::string kMissingText = "Tệp cookies không hợp lệ: Không tìm thấy tệp đã chọn.";
const std::string kHeaderText = "Tệp cookies không hợp lệ: Tệp phải ở định dạng Netscape và có dòng tiêu đề hợp lệ.";

// Empty on success, otherwise the user-facing message of the error.
std::string failure_text(const Settings& s) {
  auto r = validate_settings(s);
  return r ? std::string() : app_error_message(r.error());
}

// Theme and language must match exactly, case and blanks included, and concurrency must lie in 1
// to 10. The cases with two bad fields show which rule is checked first: a bad theme hides a bad
// concurrency, which hides an empty template, which hides a missing cookies file.
TEST(SettingsValidationTest, RulesInOrder) {
  struct Case {
    std::function<void(Settings&)> change;
    std::string text;  // empty: passes
  };
  const std::vector<Case> cases = {
      {[](Settings&) {}, ""},
      {[](Settings& s) { s.theme = "Dark"; }, kThemeText},
      {[](Settings& s) { s.theme = " dark"; }, kThemeText},
      {[](Settings& s) { s.language = "EN"; }, kThemeText},
      {[](Settings& s) { s.theme = "light", s.language = "en"; }, ""},
      {[](Settings& s) { s.theme = "x", s.concurrency = 0; }, kThemeText},  // first rule wins
      {[](Settings& s) { s.concurrency = 0; }, kConcurrencyText},
      {[](Settings& s) { s.concurrency = 11; }, kConcurrencyText},
      {[](Settings& s) { s.concurrency = 1; }, ""},
      {[](Settings& s) { s.concurrency = 10; }, ""},
      {[](Settings& s) { s.concurrency = 0, s.naming_template = ""; }, kConcurrencyText},
      {[](Settings& s) { s.naming_template = "bad", s.cookies_file = "/missing"; }, kTemplateText},
      {[](Settings& s) { s.cookies_file = "/missing/cookies.txt"; }, kMissingText},
      {[](Settings& s) { s.cookies_file = "   "; }, ""},  // blanks only: no cookies file, no check
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Settings s;
    cases[i].change(s);
    EXPECT_EQ(failure_text(s), cases[i].text);
  }
}

// The template is trimmed of white space at both ends, then must hold the literal %(ext)s and no
// path separator, NUL or any of : ? < > " | *. It may hold no .. standing apart between blanks or
// brackets, no $ variable, no leading ~ and no Windows %NAME% variable. Percent signs are read
// left to right: %% is one escape, %( opens a field, and two other % with a name between them form
// a variable. So %%%TEMP% is an escape then a variable and is refused, while %%TEMP%% is escape,
// TEMP, escape and passes.
TEST(SettingsValidationTest, NamingTemplates) {
  struct Case {
    std::string naming_template;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"%(title).180B [%(id)s].%(ext)s", true},
      {"  %(title)s.%(ext)s", true},
      {"%(title)s.%(ext)s\u3000", true},  // Unicode white space is trimmed too
      {"%(title)s..%(ext)s", true},        // the piece is not exactly ".."
      {"", false},
      {"   ", false},
      {"%(title)s", false},
      {"%(title)s.%(EXT)s", false},
      {"a/%(title)s.%(ext)s", false},
      {"a\\%(title)s.%(ext)s", false},
      {std::string("a\0b.%(ext)s", 11), false},
      {"a:%(ext)s", false},
      {"a?%(ext)s", false},
      {"<%(ext)s", false},
      {">%(ext)s", false},
      {"\"%(ext)s", false},
      {"|%(ext)s", false},
      {"*%(ext)s", false},
      {"x .. %(ext)s", false},
      {"[..]%(ext)s", false},
      {"..[%(ext)s", false},
      {"%(ext)s ..", false},
      // yt-dlp would expand these into another folder.
      {"$HOME.%(ext)s", false},
      {"%(title)s${HOME}.%(ext)s", false},
      {"~.%(ext)s", false},
      {"  ~%(title)s.%(ext)s", false},
      {"a~%(title)s.%(ext)s", true},
      // Windows variables, which yt-dlp expands there into an absolute path.
      {"%USERPROFILE%_%(title)s.%(ext)s", false},
      {"%ProgramFiles(x86)%_%(title)s.%(ext)s", false},
      {"%(title)s_%temp%.%(ext)s", false},
      {"%TEMP%%(title)s.%(ext)s", false},      // glued to a field
      {"%TEMP%%.%(ext)s", false},              // closed by the first "%" of an escape
      {"%%%TEMP%_%(title)s.%(ext)s", false},   // an escape, then a variable
      {"%(id)s %A%B%.%(ext)s", false},         // whichever pairing yt-dlp makes
      {"100%%_%(title)s.%(ext)s", true},       // "%%" escapes, skipped in pairs
      {"%%TEMP%%_%(title)s.%(ext)s", true},    // a literal "%TEMP%" in the name
      {"50% off %(title)s.%(ext)s", true},
      {"%(title)s%(id)s.%(ext)s", true},
      {"%(title)s 5%-10%.%(ext)s", true},      // no name between the two
      {"%(title)s 100%.%(ext)s", true},
  };
  // Each template is checked directly and through validate_settings, so the rule and its message
  // must agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.naming_template);
    EXPECT_EQ(naming_template_allowed(c.naming_template), c.allowed);
    Settings s;
    s.naming_template = c.naming_template;
    EXPECT_EQ(failure_text(s), c.allowed ? "" : kTemplateText);
  }
}

// write stores the bytes in binary mode, so CR, a BOM and invalid bytes reach the check unchanged,
// and returns the path as UTF-8 text.
class CookieFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const auto p = dir.path() / path_from_utf8(name);
    std::ofstream(p, std::ios::binary) << content;
    return path_to_utf8(p);
  }
  std::string check(const std::string& path) {
    auto r = validate_cookie_file(path);
    return r ? std::string() : app_error_message(r.error());
  }
  testing::TempDir dir;
};

// The check looks for the header text only in the first five lines of the first 4096 bytes,
// matching case exactly. A BOM, CRLF endings and bytes that are not UTF-8 on another line do not
// stop the match. In late.txt the header starts at byte 4090 and runs past 4096, so it is not
// found.
TEST_F(CookieFileTest, HeaderInTheFirstFiveLinesOfTheFirst4096Bytes) {
  const std::string header = "# Netscape HTTP Cookie File\n";
  const std::string lines4 = "a\nb\nc\nd\n";
  struct Case {
    std::string name, content, text;
  };
  const std::vector<Case> cases = {
      {"usual.txt", header + ".example.com\tTRUE\t/\tFALSE\t0\tk\tv\n", ""},
      {"bare.txt", "# HTTP Cookie File\n", ""},
      {"bom.txt", "\xef\xbb\xbfNetscape HTTP Cookie File", ""},
      {"crlf.txt", "x\r\n# Netscape HTTP Cookie File\r\n", ""},
      {"fifth.txt", lines4 + header, ""},
      {"sixth.txt", lines4 + "e\n" + header, kHeaderText},
      {"empty.txt", "", kHeaderText},
      {"json.txt", "[{\"name\":\"k\"}]", kHeaderText},
      {"big.txt", header + std::string(10000, 'x'), ""},
      // The header past byte 4096 is never read.
      {"late.txt", std::string(4090, 'x') + header, kHeaderText},
      {"invalid.txt", "\xff\xfe\n# Netscape HTTP Cookie File\n", ""},
      {"lower.txt", "# netscape http cookie file\n", kHeaderText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(write(c.name, c.content)), c.text);
  }
}

// The path must lead to an existing regular file: a missing file, a folder, an empty path and a
// dangling link all give the not-found text, while a link to a good file passes.
TEST_F(CookieFileTest, ThePathMustNameAnExistingFile) {
  EXPECT_EQ(check(path_to_utf8(dir.path() / "missing.txt")), kMissingText);
  EXPECT_EQ(check(path_to_utf8(dir.path())), kMissingText);  // a folder
  EXPECT_EQ(check(""), kMissingText);
  const auto good = write("good.txt", "# Netscape HTTP Cookie File\n");
  std::filesystem::create_symlink(path_from_utf8(good), dir.path() / "link.txt");
  EXPECT_EQ(check(path_to_utf8(dir.path() / "link.txt")), "");  // links are followed
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling.txt");
  EXPECT_EQ(check(path_to_utf8(dir.path() / "dangling.txt")), kMissingText);
  // The check itself does not trim: set_settings trims before calling it.
  EXPECT_EQ(check(" " + good), kMissingText);
}

// The message is the cookie-file prefix followed by the system's text and error number.
TEST_F(CookieFileTest, AFileThatCannotBeReadGivesTheSystemsText) {
  // A regular file whose first read fails: /proc/self/mem at offset 0, which is never mapped.
  EXPECT_EQ(check("/proc/self/mem"), "Tệp cookies không hợp lệ: Input/output error (os error 5)");
}

// record is a valid settings object whose template carries blanks; each test changes at most one
// key of it.
class SetSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core.setup().has_value()); }
  Json record() const {
    return {{"folder", "/elsewhere"}, {"theme", "light"},  {"language", "en"},
            {"ask_when_download", true}, {"tos_accepted", true}, {"concurrency", 4},
            {"naming_template", "  %(title)s.%(ext)s "}, {"telemetry_enabled", false}, {"cookies_file", ""}};
  }
  CoreApp core;
};

// The reply equals the record sent, the template's blanks included, and a later get_settings
// returns the same.
TEST_F(SetSettingsTest, StoresTheRecordAsSentAndRepliesItReadBack) {
  auto reply = call_command(core.app(), "set_settings", {{"settings", record()}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value(), record());
  EXPECT_EQ(call_command(core.app(), "get_settings").value(), record());
  // The default folder exists although the record names another.
  EXPECT_TRUE(std::filesystem::is_directory(core.downloads_dir() / "Marqen"));
}

// The path is trimmed for the existence and header check, but the blanks stay in what is stored
// and replied.
TEST_F(SetSettingsTest, ACookiesPathWithBlanksIsCheckedTrimmedAndStoredAsSent) {
  const auto cookies = core.root() / "cookies.txt";
  std::ofstream(cookies) << "# Netscape HTTP Cookie File\n";
  Json r = record();
  r["cookies_file"] = "  " + path_to_utf8(cookies) + " ";
  auto reply = call_command(core.app(), "set_settings", {{"settings", r}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value()["cookies_file"], "  " + path_to_utf8(cookies) + " ");
}

// Each refusal is compared with the settings taken before any attempt, so a save that applied only
// part of a record would show up. The last case names the root folder, which exists but is not a
// file.
TEST_F(SetSettingsTest, ARefusedRecordChangesNothing) {
  struct Case {
    std::string key;
    Json value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"theme", "Dark", kThemeText},
      {"concurrency", 11, kConcurrencyText},
      {"naming_template", "$HOME.%(ext)s", kTemplateText},
      {"naming_template", "%USERPROFILE%_%(title)s.%(ext)s", kTemplateText},
      {"cookies_file", path_to_utf8(core.root()), kMissingText},
  };
  const Json before = call_command(core.app(), "get_settings").value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Json r = record();
    r[c.key] = c.value;
    auto reply = call_command(core.app(), "set_settings", {{"settings", r}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), c.text);
    EXPECT_EQ(call_command(core.app(), "get_settings").value(), before);
  }
}

// Errors in reading the argument are wrapped with the argument and command names, and a missing
// settings key has its own wrapped text. A concurrency of 0 passes reading and fails only at
// validation, so its reply is the plain rule message without the wrapper.
TEST_F(SetSettingsTest, AMalformedRecordIsAnArgumentError) {
  Json r = record();
  r.erase("folder");
  auto reply = call_command(core.app(), "set_settings", {{"settings", r}});
  EXPECT_EQ(reply.error_text(), "invalid args `settings` for command `set_settings`: missing field `folder`");
  reply = call_command(core.app(), "set_settings");
  EXPECT_EQ(reply.error_text(), "invalid args `settings` for command `set_settings`: command set_settings missing required key settings");
  r = record();
  r["concurrency"] = 0;  // reads, then the rule refuses it
  EXPECT_EQ(call_command(core.app(), "set_settings", {{"settings", r}}).error_text(), kConcurrencyText);
}

}  // namespace
}  // namespace marqen
