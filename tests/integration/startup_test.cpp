#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/process.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/text.hpp"

namespace marqen {
namespace {

using testing::call_command;
using testing::CoreApp;

// Two starts of the program on one data folder, through the application handle as the shell
// drives it: the hook, then commands.
TEST(StartupTest, ADownloadLeftRunningReadsInterruptedAfterARestart) {
  CoreApp core;
  ASSERT_TRUE(core.setup().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(core.data_dir()));
  EXPECT_TRUE(std::filesystem::is_regular_file(core.db_path()));
  {
    // What a job writes while it runs; the program then ends without a word.
    std::lock_guard lock(core.state().db.mutex);
    testing::insert_row(core.state().db.connection, testing::Row{.id = "job-1", .name = "Clip", .status = 0});
    testing::insert_row(core.state().db.connection, testing::Row{.id = "job-2", .name = "Done", .status = 1});
  }
  auto first = call_command(core.app(), "list_active_jobs");
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(first.value().size(), 1u);

  core.restart();
  EXPECT_EQ(call_command(core.app(), "list_downloads").error_text().substr(0, 16), "state not manage");
  ASSERT_TRUE(core.setup().has_value());
  auto rows = call_command(core.app(), "list_downloads");
  ASSERT_TRUE(rows.ok) << rows.json;
  std::map<std::string, Json> by_id;
  for (const auto& r : rows.value()) by_id[r["id"].get<std::string>()] = r;
  EXPECT_EQ(by_id["job-1"]["status"], 4);
  EXPECT_EQ(by_id["job-1"]["error_code"], "INTERRUPTED");
  EXPECT_EQ(by_id["job-1"]["error_message"], "Ứng dụng đã đóng trước khi tải xong");
  EXPECT_EQ(by_id["job-2"]["status"], 1);
  EXPECT_EQ(call_command(core.app(), "list_active_jobs").json, "[]");
}

// The real companion's update of itself, in a network namespace of its own so that it cannot
// reach anything: the start-up writes the failed update's line with yt-dlp's own error output,
// which names the network, never the package manager.
TEST(StartupTest, TheRealYtDlpSelfUpdateFailsWithoutNetworkAndStartUpGoesOn) {
  const std::filesystem::path ytdlp = std::filesystem::path(MARQEN_BINARY_DIR) / "yt-dlp";
  if (!std::filesystem::exists(ytdlp)) GTEST_SKIP() << "no yt-dlp beside the build";
  if (std::system("unshare -rn true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespaces here";
  CoreApp core;
  testing::write_script(core.companions() / "yt-dlp", "exec unshare -rn '" + ytdlp.string() + "' \"$@\"");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core.setup().has_value());
  core.app().runtime().wait_idle();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The same run on its own gives the text the line must carry.
  auto alone = platform::run_to_completion({core.companions() / "yt-dlp", {"--update-to", "nightly"}, std::nullopt});
  ASSERT_TRUE(alone.has_value());
  EXPECT_NE(alone->exit_code, 0);
  const std::string reason(trim(alone->stderr_bytes));
  EXPECT_TRUE(reason.starts_with("ERROR: Unable to obtain version info")) << reason;
  EXPECT_EQ(err, "yt-dlp self-update that bai (bo qua): " + reason + "\n");
  for (const char* refusal : {"installed via apt", "you should use that to update"})
    EXPECT_EQ(err.find(refusal), std::string::npos) << err;
  EXPECT_TRUE(call_command(core.app(), "get_settings").ok);
}

}  // namespace
}  // namespace marqen
