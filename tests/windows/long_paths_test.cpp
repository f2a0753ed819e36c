// Paths past MAX_PATH, and how a path reaches Explorer. Every file call of the platform layer
// takes the extended-length form, which alone reaches past 260 characters on Windows; Wine 8
// serves most calls at any length, but its GetFinalPathNameByHandleW fails with ERROR_MORE_DATA
// for a final path of more than 267 characters whatever the buffer (measured: ordinary paths of
// 263 characters resolve, of 264 and more fail), where Windows answers up to 32,767. Those
// cases check what Windows does on Windows and, under Wine, that the failure comes with its own
// text, never as the outside-the-folder refusal.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "helpers.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_system.hpp"
#include "platform/final_path.hpp"
#include "platform/windows/explorer.hpp"
#include "platform/windows/wide.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/download_checks.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

namespace fs = std::filesystem;

std::size_t units(const fs::path& p) { return p.native().size(); }

// A folder under `root` whose ordinary path is exactly `length` characters long.
fs::path folder_of_length(const fs::path& root, std::size_t length) {
  fs::path folder = root;
  while (units(folder) + 1 + 60 < length) folder /= std::wstring(60, L'd');
  return folder / std::wstring(length - units(folder) - 1, L'e');
}

void write_file(const fs::path& file, const std::string& content) {
  ASSERT_TRUE(platform::create_folders(file.parent_path()).has_value()) << path_display(file.parent_path());
  std::ofstream(platform::system_path(file), std::ios::binary) << content;
}

TEST(WindowsSystemPathTest, TheExtendedLengthFormOfEveryKindOfPath) {
  TempDir dir;
  const WorkingFolder in_dir(dir.path());
  const std::wstring cwd = fs::current_path().native();
  const std::wstring drive = cwd.substr(0, 2);
  struct Case {
    std::wstring path, form;
  };
  const std::vector<Case> cases = {
      {drive + L"\\a\\..\\b/c.mp4", L"\\\\?\\" + drive + L"\\b\\c.mp4"},
      {L"clip.mp4", L"\\\\?\\" + cwd + L"\\clip.mp4"},
      {drive + L"\\Phim hay.", L"\\\\?\\" + drive + L"\\Phim hay"},  // as every ordinary call reads it
      {L"\\\\server\\share\\a.mp4", L"\\\\?\\UNC\\server\\share\\a.mp4"},
      {L"\\\\?\\" + drive + L"\\x\\..\\y", L"\\\\?\\" + drive + L"\\x\\..\\y"},  // taken as it is
      {drive, drive},  // drive-relative: never resolved here
      {drive + L"clip.mp4", drive + L"clip.mp4"},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::system_path(c.path).native(), c.form) << platform::windows::to_utf8(c.path);
  const std::wstring long_path = drive + L"\\" + std::wstring(300, L'x');
  EXPECT_EQ(platform::system_path(long_path).native(), L"\\\\?\\" + long_path);
}

TEST(WindowsFileSystemTest, FoldersAndFilesPastMaxPath) {
  TempDir dir;
  const fs::path folder = folder_of_length(dir.path(), 300);
  ASSERT_EQ(units(folder), 300u);
  ASSERT_TRUE(platform::create_folders(folder).has_value());
  ASSERT_TRUE(platform::create_folders(folder).has_value());  // an existing folder is fine
  const fs::path file = folder / path_from_utf8("Tải về.mp4");
  write_file(file, "12345");
  EXPECT_TRUE(platform::path_exists(file));
  EXPECT_TRUE(platform::path_exists(folder));
  EXPECT_EQ(platform::file_size(file).value_or(0), 5u);
  EXPECT_FALSE(platform::file_size(folder).has_value());

  const auto not_folder = platform::remove_file(folder);
  ASSERT_FALSE(not_folder.has_value());
  EXPECT_EQ(not_folder.error(), std::errc::is_a_directory);
  ASSERT_TRUE(platform::remove_file(file).has_value());
  EXPECT_FALSE(platform::path_exists(file));
  const auto gone = platform::remove_file(file);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(platform::path_exists(folder / "absent" / "x.mp4"));

  // A file where a folder should go.
  write_file(dir.path() / "plain", "x");
  const auto blocked = platform::create_folders(dir.path() / "plain" / "below");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), std::errc::not_a_directory);
}

TEST(WindowsFinalPathTest, PastMaxPathAsFarAsTheSystemServesIt) {
  TempDir dir;
  // 263 characters: past MAX_PATH, within what Wine resolves.
  const fs::path served = folder_of_length(dir.path(), 263);
  ASSERT_TRUE(platform::create_folders(served).has_value());
  const auto final = platform::final_path(served);
  ASSERT_TRUE(final) << final.error().message();
  EXPECT_EQ(final->native().size(), 4u + units(served));
  EXPECT_TRUE(final->native().starts_with(L"\\\\?\\"));

  const fs::path deeper = folder_of_length(dir.path(), 264);
  ASSERT_TRUE(platform::create_folders(deeper).has_value());
  const auto beyond = platform::final_path(deeper);
  if (running_under_wine()) {
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().value(), ERROR_MORE_DATA);
  } else {
    ASSERT_TRUE(beyond) << beyond.error().message();
    EXPECT_EQ(beyond->native().size(), 4u + units(deeper));
  }
}

TEST(WindowsExplorerTest, TheArgumentIsOneQuotedPath) {
  const std::wstring program = L"C:\\windows\\explorer.exe";
  struct Case {
    std::wstring path, argument;
  };
  const std::vector<Case> cases = {
      {L"\\\\?\\D:\\Nh\u1ea1c,Phim", L"\"D:\\Nh\u1ea1c,Phim\""},  // "," would end Explorer's argument
      {L"\\\\?\\C:\\", L"\"C:\\\""},                            // a root keeps its backslash
      {L"\\\\?\\C:\\Phim hay\\a b.mp4", L"\"C:\\Phim hay\\a b.mp4\""},
      {L"\\\\?\\UNC\\server\\share\\a.mp4", L"\"\\\\server\\share\\a.mp4\""},
      {L"C:\\plain", L"\"C:\\plain\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::explorer_command_line(program, c.path), L"\"" + program + L"\" " + c.argument)
        << platform::windows::to_utf8(c.path);
}

// Explorer opens no path of MAX_PATH or more: such a path goes in its short form, which names
// the same file.
TEST(WindowsExplorerTest, ALongPathGoesInItsShortForm) {
  TempDir dir;
  const fs::path file = folder_of_length(dir.path(), 300) / "clip.mp4";
  write_file(file, "x");
  const std::wstring long_form = platform::system_path(file).native();
  const std::wstring shown = platform::explorer_path(long_form);
  EXPECT_LT(shown.size(), static_cast<std::size_t>(MAX_PATH)) << platform::windows::to_utf8(shown);
  EXPECT_FALSE(shown.starts_with(L"\\\\?\\"));
  const auto by_short = platform::file_identity(L"\\\\?\\" + shown);
  const auto by_long = platform::file_identity(long_form);
  ASSERT_TRUE(by_short && by_long);
  EXPECT_EQ(*by_short, *by_long);
  // A path that fits stays as it is.
  EXPECT_EQ(platform::explorer_path(L"\\\\?\\C:\\Phim\\a.mp4"), L"C:\\Phim\\a.mp4");
}

// A download into a folder past MAX_PATH: the job completes and its row names the file; open,
// show and delete work where the system resolves the final path, and otherwise answer with that
// call's own failure.
class WindowsLongDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.setup().has_value());
    core.app().runtime().wait_idle();
  }
  void TearDown() override { core.app().runtime().wait_idle(); }

  struct Downloaded {
    std::string id;
    fs::path file;
  };
  // A download of the stand-in into `folder` with a title that makes the file's path `length`
  // characters long.
  Downloaded download_into(const fs::path& folder, std::size_t file_length) {
    store_setting(core.state(), "folder", path_to_utf8(folder));
    const std::string id_part = "lp";
    const std::size_t fixed = units(folder) + 1 + std::string(" [lp].mp4").size();
    const std::string title(file_length - fixed, 't');
    core.ytdlp().plan({{"download", {{"file", {{"title", title}, {"id", id_part}, {"ext", "mp4"}, {"content", "dài"}}}}}});
    auto reply = call_command(core.app(), "download_video",
                              {{"request", {{"url", "https://example.com/long"}, {"title", title}, {"selection", "b"}}}});
    EXPECT_TRUE(reply.ok) << reply.json;
    const std::string id = reply.ok ? reply.value().get<std::string>() : std::string();
    EXPECT_TRUE(wait_final_event(core.host(), id));
    core.app().runtime().wait_idle();
    Downloaded done;
    done.id = id;
    done.file = folder / path_from_utf8(title + " [lp].mp4");
    return done;
  }

  CoreApp core;
};

TEST_F(WindowsLongDownloadTest, OpenShowAndDeletePastMaxPath) {
  const fs::path folder = folder_of_length(core.root() / path_from_utf8("dài"), 200);
  const auto [id, file] = download_into(folder, 262);
  ASSERT_EQ(units(file), 262u);
  ASSERT_TRUE(platform::path_exists(file));
  const auto row = history_row(core.state(), id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, 1);
  EXPECT_EQ(row->path, path_to_utf8(folder));
  EXPECT_EQ(row->size, 4);

  auto opened = call_command(core.app(), "open_file", {{"path", path_to_utf8(file)}});
  EXPECT_TRUE(opened.ok) << opened.json;
  auto shown = call_command(core.app(), "open_dir", {{"path", path_to_utf8(folder)}});
  EXPECT_TRUE(shown.ok) << shown.json;
  const auto paths = core.host().opened_paths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], platform::final_path(file).value_or(fs::path()));
  EXPECT_EQ(paths[1], platform::final_path(folder).value_or(fs::path()));
  auto deleted = call_command(core.app(), "delete_download", {{"id", id}, {"removeFile", true}});
  EXPECT_TRUE(deleted.ok) << deleted.json;
  EXPECT_FALSE(platform::path_exists(file));
  EXPECT_FALSE(history_row(core.state(), id).has_value());
}

TEST_F(WindowsLongDownloadTest, BeyondWhatWineResolvesTheFailureIsItsOwn) {
  const fs::path folder = folder_of_length(core.root() / path_from_utf8("dài"), 290);
  const auto [id, file] = download_into(folder, 320);
  ASSERT_TRUE(platform::path_exists(file));
  const auto row = history_row(core.state(), id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, 1);
  EXPECT_EQ(row->path, path_to_utf8(folder));

  auto opened = call_command(core.app(), "open_file", {{"path", path_to_utf8(file)}});
  auto shown = call_command(core.app(), "open_dir", {{"path", path_to_utf8(folder)}});
  auto deleted = call_command(core.app(), "delete_download", {{"id", id}, {"removeFile", true}});
  if (!running_under_wine()) {
    EXPECT_TRUE(opened.ok && shown.ok && deleted.ok) << opened.json << shown.json << deleted.json;
    EXPECT_FALSE(platform::path_exists(file));
    return;
  }
  const std::string own = "Không thể mở đường dẫn: " + io_error_text(platform::os_error_from_code(ERROR_MORE_DATA));
  EXPECT_EQ(opened.error_text(), own);
  EXPECT_EQ(shown.error_text(), own);
  EXPECT_EQ(deleted.error_text(), own);
  EXPECT_TRUE(platform::path_exists(file));
  EXPECT_TRUE(history_row(core.state(), id).has_value());
  EXPECT_TRUE(core.host().opened_paths().empty());
}

}  // namespace
}  // namespace marqen::testing
