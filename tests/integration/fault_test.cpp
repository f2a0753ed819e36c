// The program killed with SIGKILL while jobs run and wait, or right after the answer of a batch,
// then started again.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "app/setup.hpp"
#include "downloads/download_commands.hpp"
#include "integration/download_env.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"

namespace marqen::downloads {
namespace {

// The stand-in program of tests/fault over a slow media server: every link is a download of
// several seconds, so no job can end by itself before the kill.
class Fault : public ::testing::Test {
 protected:
  testing::TempDir root;
  std::filesystem::path companions = root.path() / "companions";
  std::filesystem::path data_dir = root.path() / "data" / "com.marqen.desktop";
  testing::HttpServer server;

  void SetUp() override {
    testing::write_companions(companions);
    server.serve_file("/slow.mp4", testing::test_clip(), "video/mp4", 20'000);
  }

  // Distinct links to the same slow file.
  std::vector<std::string> links(int count) const {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(server.url("/slow.mp4?n=" + std::to_string(i)));
    return out;
  }

  // Starts the stand-in and collects its output lines up to `last` (nothing when it ends
  // first), then kills it with SIGKILL: the program alone, its yt-dlp runs lead groups of
  // their own.
  std::optional<std::vector<std::string>> run_and_kill(std::vector<std::string> options,
                                                       const std::vector<std::string>& links, const std::string& last) {
    std::vector<std::string> args = std::move(options);
    args.push_back(root.path().string());
    args.push_back(companions.string());
    args.insert(args.end(), links.begin(), links.end());
    auto host = platform::Process::spawn({MARQEN_JOB_HOST, args, std::nullopt});
    EXPECT_TRUE(host.has_value());
    if (!host) return std::nullopt;
    std::vector<std::string> lines;
    bool reached = false;
    while (auto event = host->next_event()) {
      if (auto* line = std::get_if<platform::StdoutLine>(&*event)) {
        if (line->bytes == last) {
          reached = true;
          break;
        }
        lines.push_back(line->bytes);
      }
      if (std::holds_alternative<platform::Terminated>(*event)) break;
    }
    EXPECT_EQ(::kill(host->pid(), SIGKILL), 0);
    while (host->next_event()) {
    }
    // The orphaned runs lose their output pipe and end.
    const auto needle = (data_dir / "tmp").string();
    for (int i = 0; i < 300 && testing::live_processes_with(needle) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(testing::live_processes_with(needle), 0);
    if (!reached) return std::nullopt;
    return lines;
  }

  struct Row {
    std::int64_t status;
    std::string error_code;
  };
  // Starts the program again: the setup hook repairs the rows.
  testing::TestApp restart() {
    testing::use_private_home(root.path());
    auto test = testing::make_test_app(companions);
    EXPECT_TRUE(setup_app(test.app).has_value());
    test.app.runtime().wait_idle();
    EXPECT_TRUE(std::filesystem::is_empty(data_dir / "tmp"));
    return test;
  }

  static std::map<std::string, Row> rows_of(AppState& state) {
    std::map<std::string, Row> rows;
    std::lock_guard lock(state.db.mutex);
    auto check = state.db.connection.prepare("PRAGMA integrity_check");
    EXPECT_TRUE(check && check->step() && check->column_text(0) == "ok");
    auto select = state.db.connection.prepare("SELECT id,status,error_code FROM downloads");
    EXPECT_TRUE(select.has_value());
    while (select) {
      auto step = select->step();
      EXPECT_TRUE(step.has_value());
      if (!step || *step == db::StepResult::Done) break;
      rows[select->column_text(0)] = {select->column_int64(1), select->column_text(2)};
    }
    return rows;
  }
};

TEST_F(Fault, KilledWhileJobsRunAndWaitThenStartedAgain) {
  ASSERT_TRUE(run_and_kill({}, links(5), "ready"));
  auto test = restart();
  auto state = test.app.try_state<AppState>();
  ASSERT_TRUE(state);
  const auto rows = rows_of(*state);
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row.status, 4) << id;
    EXPECT_EQ(row.error_code, "INTERRUPTED") << id;
  }

  // A retry of one of them completes.
  auto retried = retry_download(test.app, state, rows.begin()->first);
  ASSERT_TRUE(retried.has_value()) << app_error_message(retried.error());
  ASSERT_TRUE(test.host->wait_for([&](const std::vector<testing::RecordedEvent>& events) {
    for (const auto& e : events)
      if (e.payload.value("id", "") == *retried && e.payload.value("status", "") == "completed") return true;
    return false;
  }, std::chrono::seconds(120)));
  test.app.runtime().wait_idle();
}

// Commits that do not wait for the disk are still in the database file's journal when the
// answer goes out: every row of a full batch survives a kill right after it.
TEST_F(Fault, KilledRightAfterTheAnswerOfAFullBatchKeepsEveryRow) {
  const auto lines = run_and_kill({"--at-answer"}, links(200), "answered");
  ASSERT_TRUE(lines);
  std::vector<std::string> ids;
  for (const auto& line : *lines)
    if (line.starts_with("item ")) ids.push_back(line.substr(5));
  ASSERT_EQ(ids.size(), 200u);
  auto test = restart();
  auto state = test.app.try_state<AppState>();
  ASSERT_TRUE(state);
  const auto rows = rows_of(*state);
  EXPECT_EQ(rows.size(), 200u);
  for (const auto& id : ids) {
    const auto row = rows.find(id);
    ASSERT_NE(row, rows.end()) << id;
    EXPECT_EQ(row->second.status, 4) << id;
    EXPECT_EQ(row->second.error_code, "INTERRUPTED") << id;
  }
}

}  // namespace
}  // namespace marqen::downloads
