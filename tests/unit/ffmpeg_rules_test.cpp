/*
 * Checks three parts of preparing ffmpeg: the progress event's JSON, the reply built from an
 * optional path result, and the search for the converter inside an unpacked folder. The finder
 * tests build small trees in temporary folders and expect either the one file named ffmpeg, in any
 * letter case, or nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/reply.hpp"
#include "downloads/ffmpeg.hpp"
#include "support/archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace marqen::downloads {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FfmpegProgressTest, KeysInOrderAndAbsentTotalAsNull) {
  // The keys always come as downloaded, total, status, and a missing total is written as null
  // rather than left out.
  EXPECT_EQ(ffmpeg_progress_json(0, std::nullopt, "downloading"), R"({"downloaded":0,"total":null,"status":"downloading"})");
  EXPECT_EQ(ffmpeg_progress_json(1, 1, "ready"), R"({"downloaded":1,"total":1,"status":"ready"})");
  // 524288000 is 500 × 1024 × 1024; counts that large are still written as plain integers.
  EXPECT_EQ(ffmpeg_progress_json(524288000, 524288000, "extracting"),
            R"({"downloaded":524288000,"total":524288000,"status":"extracting"})");
}

TEST(ReplyFromResultTest, TextNothingAndError) {
  auto text = reply_from_result(std::optional<std::string>("/data/ffmpeg/ffmpeg"));
  EXPECT_TRUE(text.ok);
  EXPECT_EQ(text.json, R"("/data/ffmpeg/ffmpeg")");

  // An empty optional is still a success, written as null.
  auto nothing = reply_from_result(std::optional<std::string>());
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.json, "null");

  // Bytes that are not UTF-8 (a path can hold them) become U+FFFD rather than a broken reply.
  auto odd = reply_from_result(std::optional<std::string>("/a\xff"));
  EXPECT_TRUE(odd.ok);
  EXPECT_EQ(odd.json, "\"/a\xEF\xBF\xBD\"");

  // An error gives ok false and, as a JSON string, the ffmpeg prefix followed by the payload.
  auto error = reply_from_result(Result<std::optional<std::string>>(std::unexpected(AppError::ffmpeg("Gói tải về quá lớn."))));
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.json, R"("Không thể chuẩn bị bộ chuyển đổi ffmpeg: Gói tải về quá lớn.")");
}

class FindFfmpegTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root() const { return tmp.path(); }
};

TEST_F(FindFfmpegTest, FindsTheConverterDeepAndInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"ffmpeg", "ffmpeg"},
      {"release/bin/ffmpeg", "release/bin/ffmpeg"},
      {"release/bin/FFmpeg", "release/bin/FFmpeg"},
      {"a/b/c/d/FFMPEG", "a/b/c/d/FFMPEG"},
  };
  for (const auto& [file, expected] : cases) {
    // Each case gets a folder of its own, so files from earlier cases cannot be found; the README
    // beside it must be passed over.
    TempDir case_dir;
    write_file(case_dir.path() / file, "x");
    write_file(case_dir.path() / "README.txt", "x");
    // The found path keeps the letter case that is on disk.
    EXPECT_EQ(find_ffmpeg_exe(case_dir.path()), case_dir.path() / expected) << file;
  }
}

TEST_F(FindFfmpegTest, AFolderNamedLikeTheConverterIsSearchedNotTaken) {
  // The folder named ffmpeg is searched into, and the file inside it is the one taken.
  write_file(root() / "ffmpeg" / "bin" / "ffmpeg", "x");
  EXPECT_EQ(find_ffmpeg_exe(root()), root() / "ffmpeg" / "bin" / "ffmpeg");
}

TEST_F(FindFfmpegTest, NamesThatOnlyResembleAreNotTaken) {
  // Only the exact name counts: an extension, a prefix, a missing letter or another tool's name is
  // each refused.
  for (const char* name : {"ffmpeg.exe", "ffmpeg.part", "ffprobe", "xffmpeg", "ffmpe"}) write_file(root() / "bin" / name, "x");
  fs::create_directories(root() / "ffmpeg");  // an empty folder of that name
  EXPECT_EQ(find_ffmpeg_exe(root()), std::nullopt);
}

TEST_F(FindFfmpegTest, LinksAreNeitherFollowedNorTaken) {
  TempDir outside;
  write_file(outside.path() / "bin" / "ffmpeg", "x");
  // A linked folder and a linked file both sit in the root; neither is followed nor taken, so
  // nothing is found.
  fs::create_directory_symlink(outside.path() / "bin", root() / "bin");
  fs::create_symlink(outside.path() / "bin" / "ffmpeg", root() / "ffmpeg");
  EXPECT_EQ(find_ffmpeg_exe(root()), std::nullopt);
}

// A root that does not exist gives nullopt, not an error.
TEST_F(FindFfmpegTest, AMissingFolderGivesNothing) { EXPECT_EQ(find_ffmpeg_exe(root() / "absent"), std::nullopt); }

}  // namespace
}  // namespace marqen::downloads
