// The program killed with SIGKILL while jobs run and wait, then started again.
#include <gtest/gtest.h>

#include <csignal>

#include "app/setup.hpp"
#include "downloads/download_commands.hpp"
#include "integration/download_env.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"

namespace marqen::downloads {
namespace {

TEST(Fault, KilledWhileJobsRunAndWaitThenStartedAgain) {
  testing::TempDir root;
  const auto companions = root.path() / "companions";
  testing::write_companions(companions);
  testing::HttpServer server;
  std::vector<std::string> args = {root.path().string(), companions.string()};
  for (int i = 0; i < 5; ++i) {
    const auto path = "/k" + std::to_string(i) + ".mp4";
    server.serve_file(path, testing::test_clip(), "video/mp4", 20'000);
    args.push_back(server.url(path));
  }
  auto host = platform::Process::spawn({MARQEN_JOB_HOST, args, std::nullopt});
  ASSERT_TRUE(host.has_value());
  bool ready = false;
  while (auto event = host->next_event()) {
    if (auto* line = std::get_if<platform::StdoutLine>(&*event)) {
      if (line->bytes == "ready" || line->bytes == "timeout") {
        ready = line->bytes == "ready";
        break;
      }
    }
    if (std::holds_alternative<platform::Terminated>(*event)) break;
  }
  ASSERT_TRUE(ready);
  // The program alone: its yt-dlp runs lead groups of their own and are not signalled.
  ASSERT_EQ(::kill(host->pid(), SIGKILL), 0);
  while (host->next_event()) {
  }

  // The orphaned runs lose their output pipe and end; anything left is stopped by pid before
  // the restart (the test's own processes, found by their temporary folder).
  const auto data_dir = root.path() / "data" / "com.marqen.desktop";
  const auto needle = (data_dir / "tmp").string();
  for (int i = 0; i < 300 && testing::live_processes_with(needle) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(testing::live_processes_with(needle), 0);

  testing::use_private_home(root.path());
  auto test = testing::make_test_app(companions);
  ASSERT_TRUE(setup_app(test.app).has_value());
  auto state = test.app.try_state<AppState>();
  test.app.runtime().wait_idle();
  EXPECT_TRUE(std::filesystem::is_empty(data_dir / "tmp"));

  std::vector<std::string> ids;
  {
    std::lock_guard lock(state->db.mutex);
    auto check = state->db.connection.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step());
    EXPECT_EQ(check->column_text(0), "ok");
    auto rows = state->db.connection.prepare("SELECT id,status,error_code FROM downloads");
    ASSERT_TRUE(rows.has_value());
    while (true) {
      auto step = rows->step();
      ASSERT_TRUE(step.has_value());
      if (*step == db::StepResult::Done) break;
      ids.push_back(rows->column_text(0));
      EXPECT_EQ(rows->column_int64(1), 4);
      EXPECT_EQ(rows->column_text(2), "INTERRUPTED");
    }
  }
  ASSERT_EQ(ids.size(), 5u);

  // A retry of one of them completes.
  auto retried = retry_download(test.app, state, ids.front());
  ASSERT_TRUE(retried.has_value()) << app_error_message(retried.error());
  ASSERT_TRUE(test.host->wait_for([&](const std::vector<testing::RecordedEvent>& events) {
    for (const auto& e : events)
      if (e.payload.value("id", "") == *retried && e.payload.value("status", "") == "completed") return true;
    return false;
  }, std::chrono::seconds(120)));
  test.app.runtime().wait_idle();
}

}  // namespace
}  // namespace marqen::downloads
