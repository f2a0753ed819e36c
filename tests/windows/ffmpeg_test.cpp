// ffmpeg provisioning on Windows: the converter's ".exe" name, the reuse of a kept copy (run
// once while it is the same file) and a failed replacement that leaves the kept copy and
// nothing else. (The download and unpack path needs PowerShell's Expand-Archive, which Wine
// does not have; the seams_test covers the download itself.)
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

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
    clear_stand_in_variables();
  }
  void TearDown() override { clear_stand_in_variables(); }
  static void clear_stand_in_variables() {
    SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", nullptr);
    SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_RUNS", nullptr);
  }

  fs::path folder() const { return tmp.path() / "data" / "com.marqen.desktop" / "ffmpeg"; }
  fs::path target() const { return folder() / "ffmpeg.exe"; }

  // The stand-in of tests/fake_ytdlp, which acts as the converter when named like it.
  void keep_converter() {
    const FakeYtDlp converter(folder(), "ffmpeg");
    // A time in whole seconds, which the C runtime can set again exactly.
    const auto time = fs::last_write_time(target());
    fs::last_write_time(target(), fs::file_time_type(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch())));
  }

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

// The converter is run once per file and process: again only when the file changed, is gone,
// or failed its check (the download that follows fails: nothing listens there).
TEST_F(WindowsFfmpegProvisionTest, TheKeptConverterIsRunOnceWhileItIsTheSameFile) {
  using Change = std::function<void()>;
  struct Step {
    Change before;  // none: the call follows the last one directly
    bool answers;   // with the kept copy (else the download is tried, and fails)
    int runs;       // the kept copy's runs so far
  };
  const Change replace = [this] {
    // The same contents and time: only the file's index is new.
    const fs::path copy = folder() / "ffmpeg.exe.new";
    fs::copy_file(target(), copy);
    fs::last_write_time(copy, fs::last_write_time(target()));
    fs::rename(copy, target());
  };
  const Change edit = [this] { std::ofstream(target(), std::ios::binary | std::ios::app) << "x"; };
  const Change remove = [this] { fs::remove(target()); };
  const Change put_back = [this] { keep_converter(); };
  const Change fail = [] { SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", L"1"); };
  const Change pass = [] { SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", nullptr); };
  const std::pair<const char*, std::vector<Step>> cases[] = {
      {"asked again", {{nullptr, true, 1}, {nullptr, true, 1}, {nullptr, true, 1}}},
      {"replaced by a file of the same contents and time", {{nullptr, true, 1}, {replace, true, 2}, {nullptr, true, 2}}},
      {"edited in place", {{nullptr, true, 1}, {edit, true, 2}, {nullptr, true, 2}}},
      {"removed, then put back", {{nullptr, true, 1}, {remove, false, 1}, {put_back, true, 2}, {nullptr, true, 2}}},
      {"failing, then passing", {{fail, false, 1}, {nullptr, false, 2}, {pass, true, 3}, {nullptr, true, 3}}},
  };
  const fs::path runs_log = folder() / "ffmpeg-runs.log";
  SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_RUNS", L"1");
  auto runs = [&] {
    std::ifstream in(runs_log);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) EXPECT_EQ(line, "-version");
    return lines;
  };
  for (const auto& [what, steps] : cases) {
    // A fresh process's memory for each case.
    auto db = db::Connection::open(tmp.path() / "marqen.sqlite3");
    ASSERT_TRUE(db.has_value());
    state = new_app_state(tmp.path() / "marqen.sqlite3", std::move(*db));
    fs::remove_all(folder());
    fs::remove(runs_log);
    keep_converter();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].before) steps[i].before();
      const auto events_before = t.host->events_named("ffmpeg-progress").size();
      const auto path = downloads::provision_ffmpeg(t.app, *state, unreachable());
      const auto events = t.host->events_named("ffmpeg-progress");
      EXPECT_EQ(runs(), steps[i].runs) << what << ", call " << i + 1;
      ASSERT_EQ(events.size(), events_before + 1) << what << ", call " << i + 1;
      if (steps[i].answers) {
        ASSERT_TRUE(path) << what << ", call " << i + 1 << ": " << app_error_message(path.error());
        EXPECT_EQ(*path, target());
        EXPECT_EQ(events.back().raw, R"({"downloaded":1,"total":1,"status":"ready"})") << what << ", call " << i + 1;
      } else {
        EXPECT_FALSE(path) << what << ", call " << i + 1;
        EXPECT_EQ(events.back().raw, R"({"downloaded":0,"total":null,"status":"downloading"})") << what << ", call " << i + 1;
      }
    }
    SetEnvironmentVariableW(L"MARQEN_FAKE_FFMPEG_EXIT", nullptr);
  }
}

TEST_F(WindowsFfmpegProvisionTest, AMissingConverterCannotBeVerified) {
  const auto r = downloads::verify_ffmpeg_binary(folder() / "ffmpeg.exe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AppError::Kind::Ffmpeg);
}

}  // namespace
}  // namespace marqen::testing
