// ffmpeg provisioning on Windows: the converter's ".exe" name, the reuse of a kept copy and a
// failed replacement that leaves the kept copy and nothing else. (The download and unpack
// path needs PowerShell's Expand-Archive, which Wine does not have; the seams_test covers the
// download itself.)
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/sqlite.hpp"
#include "core/state.hpp"
#include "downloads/ffmpeg.hpp"
#include "helpers.hpp"
#include "support/fake_ytdlp.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::testing {
namespace {

namespace fs = std::filesystem;
using downloads::find_ffmpeg_exe;

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(WindowsFfmpegTest, FindsTheExeByItsWindowsNameInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"ffmpeg.exe", "ffmpeg.exe"},
      {"ffmpeg-n9.0-win64-gpl\\bin\\ffmpeg.exe", "ffmpeg-n9.0-win64-gpl\\bin\\ffmpeg.exe"},
      {"release\\bin\\FFmpeg.EXE", "release\\bin\\FFmpeg.EXE"},
  };
  for (const auto& [file, expected] : cases) {
    TempDir dir;
    touch(dir.path() / "README.txt");
    touch(dir.path() / path_from_utf8(file));
    EXPECT_EQ(find_ffmpeg_exe(dir.path()), dir.path() / path_from_utf8(expected)) << file;
  }
  TempDir dir;
  for (const char* name : {"ffmpeg", "ffmpeg.exe.part", "ffprobe.exe", "xffmpeg.exe"}) touch(dir.path() / "bin" / path_from_utf8(name));
  fs::create_directories(dir.path() / "ffmpeg.exe");  // a folder of that name is searched, not taken
  EXPECT_EQ(find_ffmpeg_exe(dir.path()), std::nullopt);
  touch(dir.path() / "ffmpeg.exe" / "inner" / "ffmpeg.exe");
  EXPECT_EQ(find_ffmpeg_exe(dir.path()), dir.path() / "ffmpeg.exe" / "inner" / "ffmpeg.exe");
}

class WindowsFfmpegProvisionTest : public ::testing::Test {
 protected:
  TempDir tmp;
  TestApp t = make_test_app();
  std::shared_ptr<AppState> state;

  void SetUp() override {
    use_private_home(tmp.path());
    auto db = db::Connection::open(tmp.path() / "marqen.sqlite3");
    ASSERT_TRUE(db.has_value());
    state = new_app_state(tmp.path() / "marqen.sqlite3", std::move(*db));
    SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", nullptr);
  }
  void TearDown() override { SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", nullptr); }

  fs::path folder() const { return tmp.path() / "data" / "com.marqen.desktop" / "ffmpeg"; }
  fs::path target() const { return folder() / "ffmpeg.exe"; }

  // The stand-in of tests/fake_ytdlp, which acts as the converter when named like it.
  void keep_converter() { const FakeYtDlp converter(folder(), "ffmpeg"); }

  // No server listens there: any attempt to download fails at once.
  downloads::FfmpegSource unreachable() const {
    return {"https://127.0.0.1:9/ffmpeg-win64.zip", std::string(64, '0'), std::nullopt, std::chrono::seconds(60),
            std::nullopt};
  }
};

TEST_F(WindowsFfmpegProvisionTest, AKeptConverterThatRunsIsReusedWithoutDownload) {
  keep_converter();
  const auto path = downloads::provision_ffmpeg(t.app, *state, unreachable());
  ASSERT_TRUE(path) << app_error_message(path.error());
  EXPECT_EQ(*path, target());
  const auto events = t.host->events_named("ffmpeg-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].raw, R"({"downloaded":1,"total":1,"status":"ready"})");
}

TEST_F(WindowsFfmpegProvisionTest, AKeptConverterThatFailsIsReplacedAndStaysWhenTheDownloadFails) {
  keep_converter();
  SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", L"1");
  EXPECT_FALSE(downloads::verify_ffmpeg_binary(target()));
  const auto path = downloads::provision_ffmpeg(t.app, *state, unreachable());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, AppError::Kind::Ffmpeg);
  EXPECT_TRUE(fs::exists(target()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder())) left.push_back(path_to_utf8(e.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"ffmpeg.exe"});
}

// Windows offers no converter of its own: one on the search path does not stand in for the
// kept copy, the download is tried.
TEST_F(WindowsFfmpegProvisionTest, AConverterOnTheSearchPathIsNotUsed) {
  keep_converter();
  const fs::path bin = tmp.path() / "bin";
  fs::create_directories(bin);
  fs::rename(target(), bin / "ffmpeg.exe");
  auto source = unreachable();
  source.search_path = path_to_utf8(bin);
  const auto path = downloads::provision_ffmpeg(t.app, *state, source);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, AppError::Kind::Ffmpeg);
  const auto events = t.host->events_named("ffmpeg-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].raw, R"({"downloaded":0,"total":null,"status":"downloading"})");
}

TEST_F(WindowsFfmpegProvisionTest, AMissingConverterCannotBeVerified) {
  const auto r = downloads::verify_ffmpeg_binary(folder() / "ffmpeg.exe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AppError::Kind::Ffmpeg);
}

}  // namespace
}  // namespace marqen::testing
