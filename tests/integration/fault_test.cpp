// The program killed with SIGKILL while jobs run and wait, or right after the answer of a batch,
// then started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>

#include "app/setup.hpp"
#include "downloads/download_commands.hpp"
#include "integration/download_env.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/media.hpp"
#include "support/small_volume.hpp"
#include "util/path_text.hpp"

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

// A download folder on another volume, and the program killed together with its yt-dlp (a logout,
// a power cut): once in the middle of the download, once the moment the finished file shows
// under its name. That file is whole when it shows; the next start removes what the job left
// beside it, and nothing else of the folder.
TEST_F(Fault, KilledWithTheDownloadFolderOnAnotherVolume) {
  namespace fs = std::filesystem;
  auto volume = testing::SmallVolume::make(512ull * 1024 * 1024);
  if (!volume) GTEST_SKIP() << volume.error();
  const auto folder = (*volume)->root() / "Phim";
  fs::create_directories(folder);
  const auto own = folder / "Của tôi.mp4";
  std::ofstream(own, std::ios::binary) << "the user's own";
  std::string bytes(100 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  server.serve_file("/slow-big.mp4", bytes, "video/mp4", 5'000'000);
  server.serve_file("/big.mp4", bytes, "video/mp4");

  // What the job keeps beside the folder's files, and the files under their final names.
  const auto partial_bytes = [&] {
    std::uintmax_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (path_to_utf8(it->path().lexically_relative(folder)).starts_with(".marqen-tmp-") && it->is_regular_file(ec))
        n = std::max(n, it->file_size(ec));
    return n;
  };
  const auto finished = [&]() -> std::optional<fs::path> {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path() != own && !path_to_utf8(e.path().filename()).starts_with(".")) return e.path();
    return std::nullopt;
  };

  struct Case {
    std::string link;
    bool until_finished;
  };
  for (const Case& c : {Case{"/slow-big.mp4", false}, Case{"/big.mp4", true}}) {
    SCOPED_TRACE(c.link);
    auto host = platform::Process::spawn(
        {MARQEN_JOB_HOST, {"--folder", folder.string(), root.path().string(), companions.string(), server.url(c.link)},
         std::nullopt});
    ASSERT_TRUE(host.has_value());
    std::optional<fs::path> file;
    std::uintmax_t size_when_seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (c.until_finished ? (file = finished()).has_value() : partial_bytes() >= 10u * 1024 * 1024) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (file) {
      std::error_code ec;
      size_when_seen = fs::file_size(*file, ec);
    }
    // yt-dlp's runs lead process groups of their own: both go at once, as at a power cut.
    const auto needle = "home:" + folder.string();
    if (auto group = testing::process_group_of(needle)) ::kill(-*group, SIGKILL);
    EXPECT_EQ(::kill(host->pid(), SIGKILL), 0);
    while (host->next_event()) {
    }
    for (int i = 0; i < 300 && testing::live_processes_with(needle) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.until_finished) {
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(size_when_seen, bytes.size()) << path_display(*file);
    } else {
      EXPECT_GE(partial_bytes(), 10u * 1024 * 1024);
      EXPECT_FALSE(finished().has_value());
    }

    auto test = restart();
    EXPECT_EQ(partial_bytes(), 0u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(path_to_utf8(e.path().filename()));
    std::vector<std::string> expected = {"Của tôi.mp4"};
    if (file) expected.push_back(path_to_utf8(file->filename()));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(testing::read_file_bytes(own), "the user's own");
    if (file) EXPECT_EQ(fs::file_size(*file), bytes.size());
  }
}

}  // namespace
}  // namespace marqen::downloads
