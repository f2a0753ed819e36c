// The path rules on Windows: drive letters, "\" separators, the extended-length form of the
// system's final paths, and names whose case differs from the stored one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "platform/final_path.hpp"
#include "support/core_app.hpp"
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

}  // namespace
}  // namespace marqen::testing
