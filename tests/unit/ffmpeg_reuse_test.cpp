// The converter's "-version" check runs once per file and process, on every system: again only
// when the file at that path changed, is gone, or failed its check. The converter is the
// stand-in of tests/fake_ytdlp named "ffmpeg"; no server listens where the archive would come
// from, so a provisioning that gets past the converter fails at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/sqlite.hpp"
#include "core/state.hpp"
#include "downloads/ffmpeg.hpp"
#include "support/fake_ytdlp.hpp"
#include "support/recording_host.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FfmpegReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_private_home(tmp.path());
    clear_stand_in_variables();
  }
  void TearDown() override { clear_stand_in_variables(); }
  static void clear_stand_in_variables() {
    testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", nullptr);
    testing::set_env("MARQEN_FAKE_FFMPEG_RUNS", nullptr);
  }

  fs::path kept_folder() const { return tmp.path() / "data" / "com.marqen.desktop" / "ffmpeg"; }
  fs::path bin() const { return tmp.path() / "bin"; }

  FfmpegSource unreachable() const {
    return {"https://127.0.0.1:9/ffmpeg.zip", std::string(64, '0'), std::nullopt, 60s, path_to_utf8(bin())};
  }

  testing::TempDir tmp;
  testing::TestApp t = testing::make_test_app();
};

// The stand-in converter in a folder, with a time in whole seconds, which every system's C
// runtime can set again exactly.
testing::FakeYtDlp place_converter(const fs::path& folder) {
  testing::FakeYtDlp converter(folder, "ffmpeg");
  const auto time = fs::last_write_time(converter.program());
  fs::last_write_time(converter.program(),
                      fs::file_time_type(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch())));
  return converter;
}

TEST_F(FfmpegReuseTest, EachConverterIsRunOnceWhileItIsTheSameFile) {
  using Change = std::function<void(const testing::FakeYtDlp&)>;
  struct Step {
    Change before;  // none: the call follows the last one directly
    bool answers;   // with the stand-in (else the download is tried, and fails)
    int runs;       // the stand-in's runs so far
  };
  struct Case {
    const char* what;
    bool kept;  // the kept copy, else the system's converter on the search path
    std::vector<Step> steps;
    // Windows offers no converter of its own (its own test shows that one on the search path is
    // not used), and its permission bits do not keep a file from running.
    bool posix_only = !kept;
  };
  // Another file in its place: the same contents and times, a new identity.
  const Change replace = [](const testing::FakeYtDlp& c) {
    fs::path copy = c.program();
    copy += ".new";
    fs::copy_file(c.program(), copy);
    fs::last_write_time(copy, fs::last_write_time(c.program()));
    fs::rename(copy, c.program());
  };
  const Change edit = [](const testing::FakeYtDlp& c) {
    std::ofstream(c.program(), std::ios::binary | std::ios::app) << "x";
  };
  const Change remove = [](const testing::FakeYtDlp& c) { fs::remove(c.program()); };
  const Change put_back = [](const testing::FakeYtDlp& c) { place_converter(c.program().parent_path()); };
  // The pause outlasts a tick of the clock that the system stamps entry changes with.
  const Change block = [](const testing::FakeYtDlp& c) {
    std::this_thread::sleep_for(50ms);
    fs::permissions(c.program(), static_cast<fs::perms>(0644));
  };
  const Change unblock = [](const testing::FakeYtDlp& c) {
    fs::permissions(c.program(), static_cast<fs::perms>(0755));
  };
  const Change fail = [](const testing::FakeYtDlp&) { testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", "1"); };
  const Change pass = [](const testing::FakeYtDlp&) { testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", nullptr); };
  const Case cases[] = {
      {"the kept copy, asked again", true, {{nullptr, true, 1}, {nullptr, true, 1}, {nullptr, true, 1}}},
      {"the system's converter, asked again", false, {{nullptr, true, 1}, {nullptr, true, 1}}},
      {"the kept copy replaced by a file of the same contents and time", true,
       {{nullptr, true, 1}, {replace, true, 2}, {nullptr, true, 2}}},
      {"the system's converter replaced by a file of the same contents and time", false,
       {{nullptr, true, 1}, {replace, true, 2}, {nullptr, true, 2}}},
      {"the kept copy edited in place", true, {{nullptr, true, 1}, {edit, true, 2}, {nullptr, true, 2}}},
      {"the kept copy removed, then put back", true,
       {{nullptr, true, 1}, {remove, false, 1}, {put_back, true, 2}, {nullptr, true, 2}}},
      {"the system's converter removed", false, {{nullptr, true, 1}, {remove, false, 1}, {put_back, true, 2}}},
      // It cannot be started, so it counts no run.
      {"the kept copy made not runnable, then runnable again", true,
       {{nullptr, true, 1}, {block, false, 1}, {unblock, true, 2}, {nullptr, true, 2}},
       true},
      {"a kept copy that fails, then passes", true,
       {{fail, false, 1}, {nullptr, false, 2}, {pass, true, 3}, {nullptr, true, 3}}},
      {"a system's converter that fails, then passes", false,
       {{fail, false, 1}, {nullptr, false, 2}, {pass, true, 3}, {nullptr, true, 3}}},
  };
  testing::set_env("MARQEN_FAKE_FFMPEG_RUNS", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && !testing::kPosix) continue;
    for (const auto& folder : {kept_folder(), bin()}) fs::remove_all(folder);
    testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", nullptr);
    const auto converter = place_converter(c.kept ? kept_folder() : bin());
    // A fresh process's memory for each case.
    auto db = db::Connection::open(tmp.path() / "marqen.sqlite3");
    ASSERT_TRUE(db.has_value());
    const auto state = new_app_state(tmp.path() / "marqen.sqlite3", std::move(*db));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      const auto& step = c.steps[i];
      if (step.before) step.before(converter);
      const auto events_before = t.host->events_named("ffmpeg-progress").size();
      const auto result = provision_ffmpeg(t.app, *state, unreachable());
      const auto events = t.host->events_named("ffmpeg-progress");
      EXPECT_EQ(converter.converter_runs(), step.runs);
      ASSERT_EQ(events.size(), events_before + 1);
      if (step.answers) {
        ASSERT_TRUE(result.has_value()) << app_error_message(result.error());
        EXPECT_EQ(*result, converter.program());
        EXPECT_EQ(events.back().raw, R"({"downloaded":1,"total":1,"status":"ready"})");
      } else {
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(events.back().raw, R"({"downloaded":0,"total":null,"status":"downloading"})");
      }
    }
  }
}

}  // namespace
}  // namespace marqen::downloads
