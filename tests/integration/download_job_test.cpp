// Download jobs end to end: the real yt-dlp against a media server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>

#include "downloads/job_registry.hpp"
#include "downloads/job_start.hpp"
#include "integration/download_env.hpp"
#include "support/http_server.hpp"
#include "util/text.hpp"

namespace marqen::downloads {
namespace {

using testing::DownloadEnv;
using testing::HttpServer;

TEST(DownloadJob, CompletesWithRowFileEventsAndOneNotification) {
  DownloadEnv env;
  HttpServer server;
  // The server sends the clip slowly enough that several throttled progress events appear before
  // completion.
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", 60'000);
  auto job = env.job(server.url("/clip.mp4"));
  const auto id = job.id;

  // The third argument is the concurrency limit (the five-job test passes 2); success returns the
  // job's id.
  auto started = start_job(env.test.app, env.state, 3, job);
  ASSERT_TRUE(started.has_value()) << app_error_message(started.error());
  EXPECT_EQ(*started, id);
  ASSERT_TRUE(env.wait_final(id));
  // Waiting for idle after the final event lets the remaining runtime work end before the row and
  // notifications are read.
  env.test.app.runtime().wait_idle();

  const auto row = env.row(id);
  ASSERT_TRUE(row.has_value());
  // Status 1 goes with a completed job; the failure tests expect 2.
  EXPECT_EQ(row->status, 1);
  EXPECT_EQ(row->template_, "%(title).180B [%(id)s].%(ext)s");
  EXPECT_EQ(row->selection, "b");
  EXPECT_EQ(row->path, env.download_dir.string());
  EXPECT_EQ(row->error_code, std::nullopt);
  ASSERT_TRUE(row->file_name.has_value());
  // The template applied to the served file gives title clip and id clip, so "%(title).180B
  // [%(id)s].%(ext)s" becomes "clip [clip].mp4".
  EXPECT_EQ(*row->file_name, "clip [clip].mp4");
  const auto file = env.download_dir / *row->file_name;
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(row->size, static_cast<std::int64_t>(std::filesystem::file_size(file)));
  // Equal size to the source clip shows the whole file arrived.
  EXPECT_EQ(std::filesystem::file_size(file), testing::test_clip().size());

  const auto events = env.events_of(id);
  ASSERT_GE(events.size(), 4u);
  // Only the first, queued event carries the thumbnail and null progress fields.
  EXPECT_EQ(events.front().raw,
            "{\"id\":\"" + id +
                "\",\"percent\":0.0,\"status\":\"queued\",\"speed\":null,\"eta\":null,\"file_name\":null,\"path\":null,"
                "\"title\":\"Clip\",\"thumbnail\":\"https://img.example/t.jpg\"}");
  EXPECT_EQ(events[1].payload["status"], "downloading");
  EXPECT_EQ(events[1].payload["percent"], 0.0);
  // Throttled progress with rising percent, title and no thumbnail.
  std::vector<double> percents;
  // Events between the second and the last must all be progress, so queued, started and final
  // events are excluded.
  for (std::size_t i = 2; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].payload["status"], "downloading");
    EXPECT_EQ(events[i].payload["title"], "Clip");
    EXPECT_FALSE(events[i].payload.contains("thumbnail"));
    percents.push_back(events[i].payload["percent"].get<double>());
  }
  ASSERT_GE(percents.size(), 2u) << "a slow download shows progress";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.front(), percents.back());
  const auto& last = events.back().payload;
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["percent"], 100.0);
  EXPECT_EQ(last["file_name"], "clip [clip].mp4");
  EXPECT_EQ(last["path"], file.string());
  EXPECT_EQ(last["title"], "Clip");
  EXPECT_FALSE(last.contains("error_code"));

  const auto notes = env.test.host->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Marqen");
  // Without a stored language setting the notification uses the default wording; the language test
  // shows the English one.
  EXPECT_EQ(notes[0].body, "Tải xong: clip [clip].mp4");
  EXPECT_TRUE(env.tmp_empty());
  // The finished job must give its slot back.
  EXPECT_EQ(env.state->jobs.slots.running(), 0u);
}

// Notes when each progress event is handed over, as the runner sends it.
class TimedHost : public testing::RecordingHost {
 public:
  std::expected<void, shell::ShellError> emit(std::string_view event, std::string payload) override {
    // The time is taken before parsing, so parse cost does not shift the measured gaps.
    const auto now = std::chrono::steady_clock::now();
    const auto json = Json::parse(payload);
    if (json["status"] == "downloading" && !json.contains("thumbnail")) {
      // emit runs on runtime threads while the test reads the list, so both sides lock the mutex.
      std::lock_guard lock(mutex);
      progress_at.push_back(now);
    }
    return RecordingHost::emit(event, std::move(payload));
  }
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> progress_at;
};

TEST(DownloadJob, ProgressEventsAreAtLeastAQuarterSecondApart) {
  auto host = std::make_shared<TimedHost>();
  DownloadEnv env(host);
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", 80'000);
  auto job = env.job(server.url("/clip.mp4"));
  // Limit 1 keeps only this job running.
  ASSERT_TRUE(start_job(env.test.app, env.state, 1, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  std::lock_guard lock(host->mutex);
  ASSERT_GE(host->progress_at.size(), 2u);
  for (std::size_t i = 1; i < host->progress_at.size(); ++i)
    EXPECT_GE(host->progress_at[i] - host->progress_at[i - 1], std::chrono::milliseconds(250));
}

TEST(DownloadJob, NotFoundFailsWithItsCodeAndTheTrimmedErrorText) {
  DownloadEnv env;
  HttpServer server;
  // Nothing is served at this path, so yt-dlp gets a 404.
  auto job = env.job(server.url("/missing.mp4"), "Gone");
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();

  const auto row = env.row(job.id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, 2);
  EXPECT_EQ(row->error_code, "NOT_FOUND");
  ASSERT_TRUE(row->error_message.has_value());
  EXPECT_NE(row->error_message->find("404"), std::string::npos) << *row->error_message;
  // The stored message equals its trimmed form, so it has no leading or trailing whitespace.
  EXPECT_EQ(*row->error_message, std::string(trim(*row->error_message)));
  EXPECT_EQ(row->file_name, std::nullopt);
  const auto last = env.events_of(job.id).back().payload;
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["error_code"], "NOT_FOUND");
  // A job that fails before any data keeps percent at 0.
  EXPECT_EQ(last["percent"], 0.0);
  EXPECT_EQ(last["title"], "Gone");
  const auto notes = env.test.host->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].body, "Tải thất bại: Gone");
  EXPECT_TRUE(env.tmp_empty());
}

TEST(DownloadJob, NotificationFollowsTheStoredLanguage) {
  DownloadEnv env;
  {
    // The runtime shares this connection, so the insert holds the database mutex.
    std::lock_guard lock(env.state->db.mutex);
    ASSERT_TRUE(env.state->db.connection.execute("INSERT INTO settings(key,value) VALUES('language','en')"));
  }
  HttpServer server;
  auto job = env.job(server.url("/missing.mp4"), "Gone");
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  const auto notes = env.test.host->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].body, "Download failed: Gone");
}

TEST(DownloadJob, FiveJobsUnderLimitTwoNeverRunMoreThanTwoYtDlp) {
  DownloadEnv env(nullptr, /*count_runs=*/true);
  HttpServer server;
  std::vector<std::string> ids;
  // Distinct paths keep the five jobs from being refused as duplicates of one another.
  for (int i = 0; i < 5; ++i) {
    const auto path = "/c" + std::to_string(i) + ".mp4";
    server.serve_file(path, testing::test_clip(), "video/mp4", 150'000);
  }
  for (int i = 0; i < 5; ++i) {
    auto job = env.job(server.url("/c" + std::to_string(i) + ".mp4"), "C" + std::to_string(i));
    ids.push_back(job.id);
    ASSERT_TRUE(start_job(env.test.app, env.state, 2, job).has_value());
  }
  // All five are accepted at once: up to the limit run and the rest wait.
  EXPECT_EQ(env.state->jobs.slots.running() + env.state->jobs.slots.waiting(), 5u);
  for (const auto& id : ids) EXPECT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
  // A peak of exactly 2 shows the limit was reached but never exceeded.
  EXPECT_EQ(testing::peak_runs(env.companions), 2);
  for (const auto& id : ids) EXPECT_EQ(env.row(id)->status, 1);
  EXPECT_EQ(env.state->jobs.slots.running(), 0u);
  EXPECT_EQ(env.state->jobs.slots.waiting(), 0u);
  EXPECT_TRUE(env.tmp_empty());
}

TEST(DownloadJob, DuplicatePairIsRefusedWhileTheFirstRuns) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", 60'000);
  auto first = env.job(server.url("/clip.mp4"));
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, first).has_value());

  auto again = env.job(server.url("/clip.mp4"));
  auto refused = start_job(env.test.app, env.state, 3, again);
  ASSERT_FALSE(refused.has_value());
  // Same link and same selection as a running job is refused before any row or event exists.
  EXPECT_EQ(app_error_message(refused.error()), "DUPLICATE_ACTIVE");
  EXPECT_FALSE(env.row(again.id).has_value());
  EXPECT_TRUE(env.events_of(again.id).empty());

  // Another selection of the same link is a different pair.
  auto other = env.job(server.url("/clip.mp4"));
  other.selection = "worst";
  other.template_ = "%(title)s-worst.%(ext)s";
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, other).has_value());

  ASSERT_TRUE(env.wait_final(first.id));
  ASSERT_TRUE(env.wait_final(other.id));
  env.test.app.runtime().wait_idle();
  // The stored template gains " [%(id)s]" before the extension: "%(title)s-worst.%(ext)s" becomes
  // "%(title)s-worst [%(id)s].%(ext)s".
  EXPECT_EQ(env.row(other.id)->template_, "%(title)s-worst [%(id)s].%(ext)s");
  // Once the first has ended, the pair is free again.
  auto later = env.job(server.url("/clip.mp4"));
  later.template_ = "%(title)s-later.%(ext)s";
  // The first job has ended, so its pair is released and the same link is accepted again.
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, later).has_value());
  ASSERT_TRUE(env.wait_final(later.id));
  env.test.app.runtime().wait_idle();
  EXPECT_TRUE(env.tmp_empty());
}

TEST(DownloadJob, FreeSpaceCheck) {
  DownloadEnv env;
  auto job = env.job("http://127.0.0.1:9/none.mp4");
  // Half of the int64 maximum exceeds any volume's free space, so the job is refused before any
  // row or event is written.
  job.size = std::numeric_limits<std::int64_t>::max() / 2;
  auto refused = start_job(env.test.app, env.state, 3, job);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), AppError::job("DISK_FULL"));
  EXPECT_FALSE(env.row(job.id).has_value());
  EXPECT_TRUE(env.test.host->events().empty());

  // A volume that cannot be queried names the system's error, and the pair is not left behind.
  auto unknown = env.job("http://127.0.0.1:9/none.mp4");
  unknown.size = 1;
  // A folder that does not exist makes the free-space query fail; the error text still starts with
  // DISK_FULL and carries the system's error.
  unknown.folder = env.root.path() / "no" / "such" / "folder";
  auto failed = start_job(env.test.app, env.state, 3, unknown);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, AppError::Kind::Job);
  EXPECT_TRUE(failed.error().text.starts_with("DISK_FULL: ")) << failed.error().text;
  EXPECT_NE(failed.error().text.find("(os error 2)"), std::string::npos) << failed.error().text;
  {
    // The pair reserved by the refused job must be released, or a later start of the same link
    // would be refused as a duplicate.
    std::lock_guard lock(env.state->jobs.active_keys_lock);
    EXPECT_TRUE(env.state->jobs.active_keys.empty());
  }
  EXPECT_EQ(env.state->jobs.slots.running() + env.state->jobs.slots.waiting(), 0u);
}

TEST(DownloadJob, ATemporaryFolderThatCannotBeMadeFailsTheJobAsGeneric) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", 0);
  auto job = env.job(server.url("/clip.mp4"));
  // "tmp" is a file, so the job's folder inside it cannot be made.
  std::filesystem::remove_all(env.data_dir / "tmp");
  { std::ofstream(env.data_dir / "tmp") << "x"; }
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  const auto row = env.row(job.id);
  EXPECT_EQ(row->status, 2);
  // This failure has no specific code, so it is stored as GENERIC with the system's error text.
  EXPECT_EQ(row->error_code, "GENERIC");
  EXPECT_NE(row->error_message->find("os error"), std::string::npos) << *row->error_message;
  EXPECT_EQ(env.events_of(job.id).back().payload["status"], "failed");
}

}  // namespace
}  // namespace marqen::downloads
