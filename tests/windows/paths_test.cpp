// The path rules on Windows: drive letters, "\" separators, the extended-length form of the
// system's final paths, and names whose case differs from the stored one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "platform/final_path.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/download_checks.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(WindowsFinalPathTest, ExtendedFormWithTheStoredCase) {
  TempDir dir;
  touch(dir.path() / "Mixed Case" / "Clip.mp4");
  const auto final = platform::final_path(path_from_utf8(upper(path_to_utf8(dir.path() / "mixed case" / "clip.mp4"))));
  ASSERT_TRUE(final) << final.error().message();
  const std::string text = path_to_utf8(*final);
  EXPECT_TRUE(text.starts_with("\\\\?\\")) << text;
  EXPECT_TRUE(text.ends_with("\\Mixed Case\\Clip.mp4")) << text;
  // The same file named with "/" and "." and ".." has the same final path.
  const auto other = platform::final_path(path_from_utf8(path_to_utf8(dir.path()) + "/Mixed Case/./../Mixed Case/Clip.mp4"));
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, *final);

  const auto missing = platform::final_path(dir.path() / "absent.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ERROR_FILE_NOT_FOUND);
}

TEST(WindowsPathRulesTest, NamesWithWindowsSeparatorsAndDrives) {
  TempDir dir;
  touch(dir.path() / "media" / "clip.mp4");
  touch(dir.path() / "media" / "sub" / "deep.mp4");
  touch(dir.path() / "secret.txt");
  const std::string folder = path_to_utf8(dir.path() / "media");
  struct Case {
    std::string name;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"clip.mp4", true},
      {"CLIP.MP4", true},       // the file system ignores case
      {"clip.mp4\\", true},     // one separator at the end adds no component
      {"clip.mp4/", true},
      {"clip.mp4\\\\", false},  // two add an empty one
      {"sub\\", true},
      {"sub\\deep.mp4", false},  // a separator between two names
      {"sub/deep.mp4", false},
      {"..\\secret.txt", false},
      {"..", false},
      {"\\secret.txt", false},  // rooted on the drive
      {"C:secret.txt", false},  // a drive-relative name
      {path_to_utf8(dir.path() / "secret.txt"), false},
  };
  for (const auto& c : cases) {
    const auto r = resolve_file_in_folder(folder, c.name);
    EXPECT_EQ(r.has_value(), c.allowed) << c.name;
    if (r) {
      EXPECT_TRUE(path_to_utf8(*r).starts_with("\\\\?\\")) << path_to_utf8(*r);
    }
  }
  const auto clip = resolve_file_in_folder(folder, "clip.mp4");
  const auto with_separator = resolve_file_in_folder(folder, "clip.mp4\\");
  ASSERT_TRUE(clip && with_separator);
  EXPECT_EQ(*with_separator, *clip);
}

class WindowsAuthorizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.setup().has_value());
    current = core.root() / "Downloads";
    touch(current / "now.mp4");
    touch(core.root() / "Downloads2" / "near.mp4");
    touch(core.root() / "former" / "old.mp4");
    insert_row(core.state().db.connection,
               Row{.id = "old", .path = path_to_utf8(core.root() / "former"), .file_name = "old.mp4"});
  }
  Result<fs::path> authorize(const std::string& requested, bool folder_rule) {
    return authorize_open_path(core.state().db.connection, requested, path_to_utf8(current), folder_rule);
  }
  CoreApp core;
  fs::path current;
};

TEST_F(WindowsAuthorizeTest, DriveLetterPathsInAnyCaseAndSeparator) {
  const std::string root = path_to_utf8(core.root());
  struct Case {
    std::string requested;
    bool folder_rule;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {root + "\\Downloads\\now.mp4", false, true},
      {upper(root + "\\Downloads\\now.mp4"), false, true},
      {root + "/Downloads/now.mp4", false, true},
      {root + "\\Downloads", true, true},
      {root + "\\Downloads2\\near.mp4", false, false},  // a sibling whose name starts alike
      {root + "\\Downloads\\..\\Downloads2\\near.mp4", false, false},
      {root + "\\former\\old.mp4", false, true},  // recorded by a history row
      {upper(root + "\\former\\old.mp4"), false, true},
      {root + "\\former", true, true},
      {root, true, false},
      {root + "\\Downloads\\absent.mp4", false, false},
  };
  for (const auto& c : cases) {
    const auto r = authorize(c.requested, c.folder_rule);
    EXPECT_EQ(r.has_value(), c.allowed) << c.requested;
    if (r) {
      EXPECT_TRUE(path_to_utf8(*r).starts_with("\\\\?\\")) << path_to_utf8(*r);
    }
  }
}

// "C:" and "C:clip.mp4" name a place against the drive's current folder, which the user never
// chose: with the working folder inside the download folder they would pass as inside it.
// Open and delete refuse them with the path rule's one text, and touch nothing.
TEST_F(WindowsAuthorizeTest, DriveRelativePathsAreNeverResolved) {
  touch(current / "clip.mp4");
  const WorkingFolder in_downloads(current);
  const std::string drive = path_to_utf8(current.root_name());
  store_setting(core.state(), "folder", path_to_utf8(current));
  const std::string refusal = "Đường dẫn nằm ngoài thư mục tải được phép.";
  for (const auto& [command, path] : std::vector<std::pair<std::string, std::string>>{
           {"open_file", drive + "clip.mp4"}, {"open_dir", drive}, {"open_dir", drive + "."}}) {
    const auto reply = call_command(core.app(), command, {{"path", path}});
    EXPECT_EQ(reply.error_text(), refusal) << command << " " << path;
  }
  insert_row(core.state().db.connection, Row{.id = "rel", .path = drive, .file_name = "clip.mp4"});
  const auto deleted = call_command(core.app(), "delete_download", {{"id", "rel"}, {"removeFile", true}});
  EXPECT_EQ(deleted.error_text(), refusal);
  EXPECT_TRUE(fs::exists(current / "clip.mp4"));
  EXPECT_TRUE(history_row(core.state(), "rel").has_value());
  EXPECT_TRUE(core.host().opened_paths().empty());
  // Asked to keep the file, the row goes like any other: no path is looked at.
  const auto without_file = call_command(core.app(), "delete_download", {{"id", "rel"}, {"removeFile", false}});
  EXPECT_TRUE(without_file.ok) << without_file.json;
}

// A folder setting that names no folder of its own is refused when a download starts, with a
// text that says why; no row, no event, nothing made.
TEST_F(WindowsAuthorizeTest, DriveRelativeAndDeviceFoldersAreRefusedAtTheStart) {
  const WorkingFolder in_downloads(current);
  const std::string drive = path_to_utf8(current.root_name());
  const std::string open = "Lỗi lưu trữ cục bộ: ";
  struct Case {
    std::string folder, text;
  };
  const auto relative = [&](const std::string& folder) {
    return open + "Thư mục tải \"" + folder + "\" thiếu dấu \\ sau tên ổ đĩa nên không chỉ ra nơi lưu cố định; hãy ghi "
           "đường dẫn đầy đủ, ví dụ \"" + drive + "\\\".";
  };
  const auto device = [&](const std::string& folder, const std::string& name) {
    return open + "Thư mục tải \"" + folder + "\" chứa tên \"" + name +
           "\", tên dành riêng cho thiết bị của Windows, nên không thể tạo thư mục này.";
  };
  const std::string inside = path_to_utf8(current / "Phim");
  const std::vector<Case> cases = {
      {drive, relative(drive)},
      {drive + "Phim", relative(drive + "Phim")},
      {"con", device("con", "con")},
      {"NUL", device("NUL", "NUL")},
      {"COM1", device("COM1", "COM1")},
      {inside + "\\aux.txt\\x", device(inside + "\\aux.txt\\x", "aux.txt")},
      {inside + "\\Lpt9 ", device(inside + "\\Lpt9 ", "Lpt9 ")},
  };
  for (const auto& c : cases) {
    store_setting(core.state(), "folder", c.folder);
    const auto reply = call_command(core.app(), "download_video",
                                    {{"request", {{"url", "https://example.com/v"}, {"title", "V"}, {"selection", "b"}}}});
    EXPECT_EQ(reply.error_text(), c.text) << c.folder;
    const auto batch = call_command(
        core.app(), "download_batch",
        {{"request", {{"items", {{{"url", "https://example.com/b"}, {"title", "B"}}}}, {"selection", "b"}, {"folder", c.folder}}}});
    EXPECT_EQ(batch.error_text(), c.text) << c.folder;
  }
  EXPECT_EQ(query_text(core.state().db.connection, "SELECT count(*) FROM downloads"), "1");  // the row of SetUp
  EXPECT_TRUE(core.host().events().empty());
  EXPECT_FALSE(fs::exists(current / "Phim"));
  // Names that only begin like a device are folders like any other.
  for (const std::string name : {"console", "COM10", "nul-x", "LPT"}) {
    store_setting(core.state(), "folder", path_to_utf8(current / path_from_utf8(name)));
    core.ytdlp().plan({{"download", {{"exit", 1}}}});
    const auto reply = call_command(core.app(), "download_video",
                                    {{"request", {{"url", "https://example.com/" + name}, {"title", "V"}, {"selection", "b"}}}});
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    EXPECT_TRUE(fs::is_directory(current / path_from_utf8(name))) << name;
    if (reply.ok) {
      EXPECT_TRUE(wait_final_event(core.host(), reply.value().get<std::string>()));
    }
  }
  core.app().runtime().wait_idle();
}

}  // namespace
}  // namespace marqen::testing
