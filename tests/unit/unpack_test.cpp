/*
 * Checks unpack_archive, which extracts a tar.xz or zip archive into a destination folder, and
 * three executable helpers: copy_executable, executable_file_name and sync_folder. Each archive
 * test builds its archive with write_archive at a fixed path beside the destination, then unpacks
 * it, so one fixture covers every format and case. A successful unpack is judged by file contents
 * and link kinds. A failure is judged by an UnpackError of kind Failed with a non-empty text, and
 * by nothing appearing outside the destination. Tests that run several cases empty and recreate
 * the destination first, because a file left by one case would change what the next one finds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/executable.hpp"
#include "platform/unpack.hpp"
#include "support/archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace marqen::platform {
namespace {
namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::ArchiveFormat;
using testing::read_file;
using testing::TempDir;
using Kind = ArchiveEntry::Kind;

// The archive file and the destination are siblings under out. Counting the entries of out can
// therefore show that extraction wrote nothing beside the destination.
class UnpackTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dest() const { return tmp.path() / "out" / "extracting"; }
  fs::path archive() const { return tmp.path() / "out" / "ffmpeg.archive"; }

  // The destination already exists when unpack_archive runs, so these tests extract into an
  // existing, empty folder.
  void SetUp() override { fs::create_directories(dest()); }

  // Writes the given entries as an archive of the given format at archive(), then unpacks it into
  // dest() and returns unpack_archive's result unchanged.
  std::expected<void, UnpackError> unpack(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
    testing::write_archive(archive(), format, entries);
    return unpack_archive(archive(), dest());
  }
};

TEST_F(UnpackTest, UnpacksTarXzAndZipWithTheirFolders) {
  // The same four entries go through both formats. The destination is emptied before each format,
  // so the zip pass cannot pass on files the tar.xz pass left behind.
  for (auto format : {ArchiveFormat::TarXz, ArchiveFormat::Zip}) {
    fs::remove_all(dest());
    fs::create_directories(dest());
    // The folder entry comes first. The symlink names its sibling by a relative name, so it stays
    // inside the extracted tree and must be kept as a link.
    auto r = unpack(format, {{.name = "release/", .kind = Kind::Directory, .mode = 0755},
                             {.name = "release/bin/ffmpeg", .content = "binary", .mode = 0755},
                             {.name = "release/LICENSE.txt", .content = "text"},
                             {.name = "release/bin/link", .kind = Kind::Symlink, .link = "ffmpeg"}});
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(read_file(dest() / "release" / "bin" / "ffmpeg"), "binary");
    EXPECT_EQ(read_file(dest() / "release" / "LICENSE.txt"), "text");
    EXPECT_TRUE(fs::is_symlink(dest() / "release" / "bin" / "link"));
  }
  // Nothing lands beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "out"), fs::directory_iterator()), 2);
}

// Every case holds one entry that would write, or point, outside the destination, and each must
// make the whole unpack fail. Afterwards the test looks in a separate temp folder and beside out
// for a file named escaped.
TEST_F(UnpackTest, EntriesThatLeaveTheFolderAreRefused) {
  TempDir outside;
  const std::string out = outside.path().string();
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
  };
  // In the last case, d is a link to sub, which stays inside the destination. Even so, writing the
  // file d/escaped through that link is refused, so the rule covers writing through any link, not
  // only links that leave the folder.
  const std::vector<Case> cases = {
      {"dot-dot name", {{.name = "a/../../escaped", .content = "x"}}},
      {"absolute name", {{.name = out + "/escaped", .content = "x"}}},
      {"link to an absolute place", {{.name = "link", .kind = Kind::Symlink, .link = out}}},
      {"link upwards", {{.name = "a/link", .kind = Kind::Symlink, .link = "../../.."}}},
      {"hard link upwards", {{.name = "hard", .kind = Kind::Hardlink, .link = "../escaped"}}},
      {"write through a link", {{.name = "d", .kind = Kind::Symlink, .link = "sub"},
                                {.name = "sub/", .kind = Kind::Directory, .mode = 0755},
                                {.name = "d/escaped", .content = "x"}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest());
    fs::create_directories(dest());
    auto r = unpack(ArchiveFormat::TarXz, c.entries);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, UnpackError::Kind::Failed) << c.what;
    EXPECT_FALSE(r.error().text.empty()) << c.what;
    EXPECT_TRUE(fs::is_empty(outside.path())) << c.what;
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists(tmp.path() / "out" / "escaped")) << c.what;
  }
}

// A symlink is resolved from its own folder: a/c plus ../b/file gives a/b/file. A hard link's
// target is named from the archive root (a/b/file), not from the link's folder. Both land inside
// the tree and read back the file's contents.
TEST_F(UnpackTest, LinksInsideTheFolderAreKept) {
  auto r = unpack(ArchiveFormat::TarXz, {{.name = "a/b/file", .content = "x"},
                                         {.name = "a/c/link", .kind = Kind::Symlink, .link = "../b/file"},
                                         {.name = "a/hard", .kind = Kind::Hardlink, .link = "a/b/file"}});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(read_file(dest() / "a" / "c" / "link"), "x");
  EXPECT_EQ(read_file(dest() / "a" / "hard"), "x");
}

// Neither bad input may change the process's working folder, not even on the failure path.
TEST_F(UnpackTest, SomethingThatIsNotAnArchiveFailsWithATextAndLeavesTheProcessFolderAlone) {
  const auto cwd = fs::current_path();
  // 4096 bytes of the letter z match neither archive format.
  testing::write_file(archive(), std::string(4096, 'z'));
  auto r = unpack_archive(archive(), dest());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, UnpackError::Kind::Failed);
  EXPECT_FALSE(r.error().text.empty());
  EXPECT_EQ(fs::current_path(), cwd);

  // For a missing archive only the text is checked; its error kind is not compared.
  auto missing = unpack_archive(tmp.path() / "absent", dest());
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().text.empty());
}

// copy_executable overwrites a longer existing file, and no tail of the old contents may remain.
// The copy is made 0755 even though the source was 0600.
TEST(ExecutableTest, CopyIsExecutableAndReplacesWhatWasThere) {
  TempDir tmp;
  testing::write_file(tmp.path() / "from", "#!/bin/sh\nexit 0\n", 0600);
  testing::write_file(tmp.path() / "to", "old contents that are longer", 0600);
  ASSERT_TRUE(copy_executable(tmp.path() / "from", tmp.path() / "to").has_value());
  EXPECT_EQ(read_file(tmp.path() / "to"), "#!/bin/sh\nexit 0\n");
  // Masking with perms::all drops any bits outside the permission set, leaving just the mode to
  // compare with 0755.
  EXPECT_EQ(fs::status(tmp.path() / "to").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  auto missing = copy_executable(tmp.path() / "absent", tmp.path() / "x");
  ASSERT_FALSE(missing.has_value());
  // A missing source reports the system's ENOENT through the error's code.
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(executable_file_name("ffmpeg"), "ffmpeg");
  // A folder is written through as a file is; one that is not there is the system's error.
  EXPECT_TRUE(sync_folder(tmp.path()).has_value());
  const auto no_folder = sync_folder(tmp.path() / "absent");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().code, ENOENT);
}

}  // namespace
}  // namespace marqen::platform
