/*
 * Tests the path rules used before the app opens or removes a file. path_is_inside compares whole
 * components, resolve_file_in_folder accepts one entry directly inside a folder, and path_exists
 * and remove_file_at report file state. authorize_open_path allows a path inside the current
 * download folder or one recorded by history rows. The open_file, open_dir and open_external_url
 * commands then run through a test app whose host records what it would open. Before each
 * AuthorizeTest test, SetUp builds a current, a former and a stranger folder, links leading out,
 * and history rows that include hostile file names.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "core/settings.hpp"
#include "marqen/build_config.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::CoreApp;
using testing::Row;

// This is the error text the commands give for any refused path; the open_dir and open_file
// refusals below expect it.
const std::string kUnsafe = "Đường dẫn nằm ngoài thư mục tải được phép.";

// touch creates the missing parent folders first, so one call makes a nested file with some
// content.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "media";
}

// Components are compared whole, so "/a/Downloads2" is not inside "/a/Downloads". A path counts as
// inside itself, and every absolute path is inside "/".
TEST(PathRulesTest, InsideComparesWholeComponents) {
  EXPECT_TRUE(path_is_inside("/a/Downloads", "/a/Downloads"));
  EXPECT_TRUE(path_is_inside("/a/Downloads/x/y", "/a/Downloads"));
  EXPECT_FALSE(path_is_inside("/a/Downloads2", "/a/Downloads"));
  EXPECT_FALSE(path_is_inside("/a", "/a/Downloads"));
  EXPECT_TRUE(path_is_inside("/x", "/"));
}

TEST(PathRulesTest, ResolveFileInFolder) {
  testing::TempDir dir;
  const auto folder = dir.path() / "folder";
  touch(folder / "clip.mp4");
  touch(folder / "sub" / "inner.mp4");
  touch(dir.path() / "outside.mp4");
  fs::create_symlink(dir.path() / "outside.mp4", folder / "leak.mp4");
  fs::create_symlink(folder / "clip.mp4", folder / "alias.mp4");
  const auto canonical_clip = fs::canonical(folder / "clip.mp4");

  struct Case {
    std::string name;
    std::optional<fs::path> result;
  };
  // Only a single existing entry directly in the folder resolves, to its canonical path, and a
  // link counts only if its target stays inside. "..", ".", empty text, a nested name, a doubled
  // separator, an absolute path and a missing name all give unsafe_path.
  const std::vector<Case> cases = {
      {"clip.mp4", canonical_clip},
      {"clip.mp4/", canonical_clip},  // one trailing separator adds no component
      {"sub/", fs::canonical(folder / "sub")},
      {"alias.mp4", canonical_clip},  // a link that stays inside
      {"leak.mp4", std::nullopt},     // a link that leads out
      {"sub/inner.mp4", std::nullopt},
      {"../outside.mp4", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"sub//", std::nullopt},
      {path_to_utf8(dir.path() / "outside.mp4"), std::nullopt},
      {"missing.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_file_in_folder(path_to_utf8(folder), c.name);
    if (c.result) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), AppError::unsafe_path());
    }
  }
  // A folder that does not exist resolves nothing either.
  EXPECT_FALSE(resolve_file_in_folder(path_to_utf8(dir.path() / "nofolder"), "clip.mp4").has_value());
}

TEST(PathRulesTest, PathExistsAndRemoveFileAt) {
  testing::TempDir dir;
  touch(dir.path() / "f");
  EXPECT_TRUE(path_exists(dir.path() / "f"));
  EXPECT_TRUE(path_exists(dir.path()));
  EXPECT_FALSE(path_exists(dir.path() / "none"));
  // A link whose target is missing does not exist for path_exists, so the link is followed.
  fs::create_symlink(dir.path() / "none", dir.path() / "dangling");
  EXPECT_FALSE(path_exists(dir.path() / "dangling"));

  EXPECT_TRUE(remove_file_at(dir.path() / "f").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "f"));
  // remove_file_at reports the errno condition. A second removal gives no_such_file_or_directory.
  // A folder gives is_a_directory and is left in place.
  auto gone = remove_file_at(dir.path() / "f");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), std::errc::no_such_file_or_directory);
  fs::create_directories(dir.path() / "empty");
  auto folder = remove_file_at(dir.path() / "empty");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir.path() / "empty"));
}

// A started core with a download folder, a former download folder recorded by history rows,
// and a folder nobody knows.
class AuthorizeTest : public ::testing::Test {
 protected:
  // core.setup() runs first so that root(), the database and its settings exist before the folders
  // and rows are made.
  void SetUp() override {
    ASSERT_TRUE(core.setup().has_value());
    current = core.root() / "current";
    former = core.root() / "former";
    stranger = core.root() / "stranger";
    touch(current / "now.mp4");
    touch(current / "sub" / "deep.mp4");
    touch(former / "old.mp4");
    touch(former / "unrecorded.mp4");
    touch(former / "below" / "x.mp4");
    touch(stranger / "secret.txt");
    // These two links inside the download folder lead to a file and a folder in stranger, so they
    // test that canonical targets are checked rather than the names as written.
    fs::create_symlink(stranger / "secret.txt", current / "link-out.txt");
    fs::create_symlink(stranger, current / "dir-out");
    Settings s;
    s.folder = path_to_utf8(current);
    ASSERT_TRUE(save_settings(core.db_path(), s).has_value());
    auto& db = core.state().db.connection;
    // "old" records a file in former. "sep" has a file name holding a separator that points into
    // stranger. "up" names ".", with file name "..", to reach former. "gone" records a folder that
    // does not exist.
    testing::insert_row(db, Row{.id = "old", .path = path_to_utf8(former), .file_name = "old.mp4"});
    testing::insert_row(db, Row{.id = "sep", .path = path_to_utf8(former), .file_name = "../stranger/secret.txt"});
    testing::insert_row(db, Row{.id = "up", .path = path_to_utf8(former / "below"), .file_name = ".."});
    testing::insert_row(db, Row{.id = "gone", .path = path_to_utf8(core.root() / "vanished"), .file_name = "v.mp4"});
  }

  // The current folder is passed as the download folder. folder_rule decides whether a folder path
  // can be allowed, or only files.
  Result<fs::path> authorize(const fs::path& p, bool folder_rule) {
    return authorize_open_path(core.state().db.connection, path_to_utf8(p), path_to_utf8(current), folder_rule);
  }

  CoreApp core;
  fs::path current, former, stranger;
};

TEST_F(AuthorizeTest, FilesAndFolders) {
  struct Case {
    fs::path path;
    bool folder_rule;
    bool allowed;
  };
  // An allowed path yields its canonical form, so ".." steps inside the download folder are
  // accepted. Outside it, a file is allowed only if a row records exactly that folder and file
  // name. A folder is allowed only with folder_rule on and a row whose folder, joined with its
  // file name, canonicalizes to it.
  const std::vector<Case> cases = {
      {current / "now.mp4", false, true},
      {current / "sub" / "deep.mp4", false, true},
      {current, true, true},
      {current / "sub", true, true},
      {current / "sub" / ".." / "now.mp4", false, true},
      {current / "now.mp4", true, true},  // anything inside the download folder, either rule
      {current / "link-out.txt", false, false},  // a link inside that leads out
      {current / "dir-out", true, false},
      {current / "dir-out" / "secret.txt", false, false},
      {core.root(), true, false},  // the download folder's parent
      {former / "old.mp4", false, true},  // recorded file in a former folder
      {former / "unrecorded.mp4", false, false},
      {former, true, true},  // recorded folder
      {former / "below", true, true},  // recorded by the row whose file name is ".."
      {former / "below" / "x.mp4", false, false},
      {former, false, false},  // the folder rule is off: only recorded files
      {stranger / "secret.txt", false, false},  // the row's file name holds a separator
      {stranger, true, false},
      {current / "missing.mp4", false, false},
      {"", false, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(path_to_utf8(c.path) + (c.folder_rule ? " (folder)" : " (file)"));
    auto r = authorize(c.path, c.folder_rule);
    EXPECT_EQ(r.has_value(), c.allowed);
    if (r) EXPECT_EQ(*r, fs::canonical(c.path));
    else EXPECT_EQ(r.error(), AppError::unsafe_path());
  }
}

TEST_F(AuthorizeTest, AFailedHistoryReadIsADatabaseError) {
  // The downloads table is rebuilt from a copy of its rows, and then one row's path is set to a
  // blob value. Reading the history for a path outside the download folder then fails with a
  // Database error instead of a refusal.
  ASSERT_TRUE(core.state().db.connection.execute_batch(
      "CREATE TABLE d2 AS SELECT * FROM downloads; DROP TABLE downloads; ALTER TABLE d2 RENAME TO downloads;"
      "UPDATE downloads SET path=x'2f' WHERE id='old';"));
  auto r = authorize(stranger / "secret.txt", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Database);
  // Inside the download folder the history is not read at all.
  EXPECT_TRUE(authorize(current / "now.mp4", false).has_value());
}

TEST_F(AuthorizeTest, OpenFileAndOpenDirOpenTheCanonicalPath) {
  // The path with ".." is opened as its canonical form, and success replies with JSON null.
  auto reply = call_command(core.app(), "open_file", {{"path", path_to_utf8(current / "sub" / ".." / "now.mp4")}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // open_dir with no "path" and with a null "path" both open the current download folder.
  reply = call_command(core.app(), "open_dir");  // no path: the download folder
  ASSERT_TRUE(reply.ok) << reply.json;
  reply = call_command(core.app(), "open_dir", {{"path", nullptr}});
  ASSERT_TRUE(reply.ok) << reply.json;
  reply = call_command(core.app(), "open_dir", {{"path", path_to_utf8(former)}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(core.host().opened_paths(), (std::vector<fs::path>{fs::canonical(current / "now.mp4"),
                                                                fs::canonical(current), fs::canonical(current),
                                                                fs::canonical(former)}));
}

TEST_F(AuthorizeTest, RefusalsOpenNothing) {
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // An empty expected text means the call succeeds. Argument errors name the key and the command,
  // as the type checks in the command layer produce them.
  const std::vector<Case> cases = {
      {"open_dir", {{"path", ""}}, kUnsafe},
      {"open_file", {{"path", path_to_utf8(current / "missing.mp4")}}, kUnsafe},
      {"open_file", {{"path", path_to_utf8(former / "unrecorded.mp4")}}, kUnsafe},
      {"open_dir", {{"path", path_to_utf8(former / "below" / "..")}}, ""},  // former itself: allowed
      {"open_file", Json::object(), "invalid args `path` for command `open_file`: command open_file missing required key path"},
      {"open_file", {{"path", nullptr}}, "invalid args `path` for command `open_file`: invalid type: null, expected a string"},
      {"open_dir", {{"path", 3}}, "invalid args `path` for command `open_dir`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto reply = call_command(core.app(), c.command, c.args);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.error_text(), c.text);
  }
  // Only the one allowed case reached the host, so refused calls open nothing.
  EXPECT_EQ(core.host().opened_paths(), (std::vector<fs::path>{fs::canonical(former)}));
}

TEST(OpenExternalUrlTest, OnlyTheSitesAddressesAreOpened) {
  auto test = testing::make_test_app();  // no setup hook: the command reads no state
  const std::string prefix = build::kSitePrefix;
  ASSERT_TRUE(prefix.starts_with("https://") && prefix.ends_with("/"));
  const std::string good = prefix + "terms";
  auto reply = call_command(test.app, "open_external_url", {{"url", good}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  EXPECT_TRUE(call_command(test.app, "open_external_url", {{"url", prefix}}).ok);

  std::string upper = prefix;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The refused URLs are the http scheme, another host, the prefix in upper case, the prefix
  // without its final "/", and empty text. The prefix match is therefore exact and case-sensitive.
  const std::vector<std::string> refused = {
      "http://" + prefix.substr(8) + "terms", "https://elsewhere.test/", upper + "terms", prefix.substr(0, prefix.size() - 1), ""};
  for (const auto& url : refused) {
    auto r = call_command(test.app, "open_external_url", {{"url", url}});
    EXPECT_EQ(r.error_text(), "Liên kết không hợp lệ; chỉ chấp nhận http/https.") << url;
  }
  // Only the two accepted URLs reached the host, in the order they were called.
  EXPECT_EQ(test.host->opened_urls(), (std::vector<std::string>{good, prefix}));
}

}  // namespace
}  // namespace marqen
