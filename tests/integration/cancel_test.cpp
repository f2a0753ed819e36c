// Cancelling jobs that wait, run, or have ended, with the real yt-dlp on a slow local server.
#include <gtest/gtest.h>

#include <future>

#include "downloads/cancel.hpp"
#include "downloads/job_registry.hpp"
#include "downloads/job_start.hpp"
#include "integration/download_env.hpp"
#include "support/http_server.hpp"

namespace marqen::downloads {
namespace {

using testing::DownloadEnv;
using testing::HttpServer;

// Slow enough that every cancel in this file reaches a download that is still receiving bytes.
constexpr std::size_t kSlow = 15'000;  // bytes a second: the clip takes about ten seconds

// Blocks until some recorded event for id says downloading with a percent above zero, so yt-dlp is
// running and has begun receiving; the answer is wait_for's, and the callers assert it before
// cancelling.
bool has_progress(const DownloadEnv& env, const std::string& id) {
  // The predicate runs under the host's lock: it reads the events it is given.
  return env.test.host->wait_for([&](const std::vector<testing::RecordedEvent>& events) {
    // Events of other jobs are skipped by id, and a percent that is missing, not a number, or zero
    // does not count.
    for (const auto& e : events)
      if (e.payload.value("id", "") == id && e.payload["status"] == "downloading" && e.payload["percent"].is_number() &&
          e.payload["percent"].get<double>() > 0)
        return true;
    return false;
  });
}

// Counts the events whose status equals the given one; with it the tests prove that however many
// cancels run, exactly one cancelled event is sent.
int count_status(const std::vector<testing::RecordedEvent>& events, const std::string& status) {
  int n = 0;
  for (const auto& e : events) n += e.payload["status"] == status;
  return n;
}

// Once every job has ended, no id may stay in the cancel marks or in the live set; both are read
// under cancelled_ids_lock.
void expect_marks_empty(DownloadEnv& env) {
  std::lock_guard lock(env.state->jobs.cancelled_ids_lock);
  EXPECT_TRUE(env.state->jobs.cancelled_ids.empty());
  EXPECT_TRUE(env.state->jobs.live_ids.empty());
}

// Cancels a job mid-download under a limit of 3 and checks every trace it could leave: process
// group, row, events, folders, notifications and marks.
TEST(Cancel, RunningDownloadStopsTheWholeGroupAndLeavesNothing) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", kSlow);
  auto job = env.job(server.url("/clip.mp4"));
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(has_progress(env, job.id));
  // The group is looked up before the cancel, by the job's own folder under data_dir/tmp, so its
  // members can still be counted once they should be gone.
  const auto pgid = testing::process_group_of((env.data_dir / "tmp" / job.id).string());
  ASSERT_TRUE(pgid.has_value());

  EXPECT_TRUE(cancel_job(env.test.app, *env.state, job.id).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  // wait_final returns at the last event; waiting for the runtime to go idle lets the job's
  // remaining work finish before folders and marks are checked.
  env.test.app.runtime().wait_idle();

  EXPECT_EQ(testing::live_group_members(*pgid), 0);
  const auto row = env.row(job.id);
  EXPECT_EQ(row->status, 3);
  EXPECT_EQ(row->error_code, "CANCELLED");
  EXPECT_EQ(row->error_message, "Đã hủy");
  const auto events = env.events_of(job.id);
  EXPECT_EQ(count_status(events, "cancelled"), 1);
  // The last event is the cancelled one, and it still carries the title and thumbnail the job had.
  const auto& last = events.back().payload;
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["error_code"], "CANCELLED");
  EXPECT_EQ(last["title"], "Clip");
  EXPECT_EQ(last["thumbnail"], "https://img.example/t.jpg");
  EXPECT_TRUE(std::filesystem::is_empty(env.download_dir));
  EXPECT_TRUE(env.tmp_empty());
  EXPECT_TRUE(env.test.host->notifications().empty());
  expect_marks_empty(env);
}

TEST(Cancel, QueuedJobSendsOneCancelledEventAndNeverStartsYtDlp) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/a.mp4", testing::test_clip(), "video/mp4", kSlow);
  server.serve_file("/b.mp4", testing::test_clip(), "video/mp4", 0);
  auto running = env.job(server.url("/a.mp4"), "A");
  auto queued = env.job(server.url("/b.mp4"), "B");
  // With a limit of 1 the second job finds no free slot and waits, as the waiting count of 1
  // shows.
  ASSERT_TRUE(start_job(env.test.app, env.state, 1, running).has_value());
  ASSERT_TRUE(start_job(env.test.app, env.state, 1, queued).has_value());
  EXPECT_EQ(env.state->jobs.slots.waiting(), 1u);

  EXPECT_TRUE(cancel_job(env.test.app, *env.state, queued.id).has_value());
  auto events = env.events_of(queued.id);
  // A queued job sends only its queued event and then one cancelled event, with percent 0.0 and
  // null speed, eta, file name and path.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["status"], "queued");
  EXPECT_EQ(events[1].raw, "{\"id\":\"" + queued.id +
                               "\",\"percent\":0.0,\"status\":\"cancelled\",\"speed\":null,\"eta\":null,"
                               "\"file_name\":null,\"path\":null,\"error_code\":\"CANCELLED\"}");
  EXPECT_EQ(env.row(queued.id)->status, 3);

  // Until the running job ends the cancelled one keeps its place, then takes the slot only
  // to find its row finished.
  EXPECT_TRUE(cancel_job(env.test.app, *env.state, running.id).has_value());
  ASSERT_TRUE(env.wait_final(running.id));
  env.test.app.runtime().wait_idle();
  // The cancelled job has taken the freed slot and let go of it again, leaving nobody waiting, yet
  // it sent no new event and never asked the server for its file.
  EXPECT_EQ(env.state->jobs.slots.waiting(), 0u);
  EXPECT_EQ(env.events_of(queued.id).size(), 2u);
  EXPECT_EQ(server.requests("/b.mp4"), 0);
  EXPECT_EQ(env.row(queued.id)->status, 3);
  EXPECT_TRUE(env.tmp_empty());
  expect_marks_empty(env);
  {
    std::lock_guard lock(env.state->jobs.active_keys_lock);
    EXPECT_TRUE(env.state->jobs.active_keys.empty());
  }
}

TEST(Cancel, TwiceGivesOneCancelledEventLast) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", kSlow);
  auto job = env.job(server.url("/clip.mp4"));
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(has_progress(env, job.id));
  // Two cancels while the job runs and a third after it ended still give exactly one cancelled
  // event, and it comes last.
  EXPECT_TRUE(cancel_job(env.test.app, *env.state, job.id).has_value());
  EXPECT_TRUE(cancel_job(env.test.app, *env.state, job.id).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  EXPECT_TRUE(cancel_job(env.test.app, *env.state, job.id).has_value());  // ended: nothing changes

  const auto events = env.events_of(job.id);
  EXPECT_EQ(count_status(events, "cancelled"), 1);
  EXPECT_EQ(events.back().payload["status"], "cancelled");
  EXPECT_EQ(env.row(job.id)->status, 3);
  EXPECT_TRUE(env.tmp_empty());
  expect_marks_empty(env);
}

TEST(Cancel, UnknownIdAnswersOkAndLeavesNoMark) {
  DownloadEnv env;
  // An unknown id is not an error: the cancel answers ok, sends nothing and adds no mark.
  EXPECT_TRUE(cancel_job(env.test.app, *env.state, "no-such-job").has_value());
  EXPECT_TRUE(env.test.host->events().empty());
  expect_marks_empty(env);
}

// Sends "cancel" from another thread at the moment the runner announces "downloading", and
// gives it time to finish before that announcement is recorded: a cancel that could slip in
// between the runner's check and its event would then be recorded first.
class CancelAtDownloadingHost : public testing::RecordingHost {
 public:
  // Called at most once: emit swaps it for null before running it.
  std::function<void()> on_downloading;
  std::expected<void, shell::ShellError> emit(std::string_view event, std::string payload) override {
    const auto json = Json::parse(payload);
    // Only a downloading event that has a thumbnail key sets the hook off; other events are
    // recorded straight away.
    if (on_downloading && json["status"] == "downloading" && json.contains("thumbnail")) {
      auto hook = std::exchange(on_downloading, nullptr);
      // The hook runs on its own thread while this emit waits up to 500 ms, so a cancel that
      // finishes in that time does so before the downloading event is recorded; after 500 ms the
      // emit goes on anyway.
      auto done = std::async(std::launch::async, hook);
      done.wait_for(std::chrono::milliseconds(500));
      // A future from std::async blocks in its destructor, so it is kept in pending_ rather than
      // dropped here; the test waits on it at the end.
      pending_ = std::move(done);
    }
    return RecordingHost::emit(event, std::move(payload));
  }
  std::future<void> pending_;
};

TEST(Cancel, BetweenTheCheckAndTheProcessNoDownloadingFollowsTheCancel) {
  auto host = std::make_shared<CancelAtDownloadingHost>();
  DownloadEnv env(host);
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4", kSlow);
  auto job = env.job(server.url("/clip.mp4"));
  // The hook cancels the very job whose downloading event set it off.
  host->on_downloading = [&] { (void)cancel_job(env.test.app, *env.state, job.id); };
  ASSERT_TRUE(start_job(env.test.app, env.state, 3, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  // Waits for the hook's cancel if it was still running when the job ended, before anything is
  // checked.
  if (host->pending_.valid()) host->pending_.wait();

  const auto events = env.events_of(job.id);
  EXPECT_EQ(count_status(events, "cancelled"), 1);
  EXPECT_EQ(events.back().payload["status"], "cancelled");
  EXPECT_EQ(env.row(job.id)->status, 3);
  // No live process names the job's temp folder, so no yt-dlp outlived the cancel.
  EXPECT_EQ(testing::live_processes_with((env.data_dir / "tmp" / job.id).string()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(env.download_dir));
  EXPECT_TRUE(env.tmp_empty());
  expect_marks_empty(env);
}

// Three jobs in one batch under a limit of 2, so one of them waits; the batch is cancelled once
// the first is downloading.
TEST(CancelBatch, RunningTwiceAndFinished) {
  DownloadEnv env;
  HttpServer server;
  const std::string batch = "batch-1";
  register_batch(env.state->jobs, batch);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const auto path = "/b" + std::to_string(i) + ".mp4";
    server.serve_file(path, testing::test_clip(), "video/mp4", kSlow);
    auto job = env.job(server.url(path), "B" + std::to_string(i));
    job.batch_id = batch;
    add_batch_job(env.state->jobs, batch, job.id);
    ASSERT_TRUE(start_job(env.test.app, env.state, 2, job).has_value());
    ids.push_back(job.id);
  }
  ASSERT_TRUE(has_progress(env, ids[0]));
  EXPECT_TRUE(cancel_batch(env.test.app, *env.state, batch).has_value());
  auto again = cancel_batch(env.test.app, *env.state, batch);
  // The first cancel_batch drops the batch, so a second one finds it gone and answers not_running.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), AppError::not_running());
  for (const auto& id : ids) ASSERT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
  for (const auto& id : ids) {
    EXPECT_EQ(env.row(id)->status, 3);
    EXPECT_EQ(env.events_of(id).back().payload["status"], "cancelled");
  }
  EXPECT_TRUE(env.tmp_empty());
  expect_marks_empty(env);

  // A batch whose jobs have all ended has been dropped by those ends.
  const std::string done = "batch-2";
  register_batch(env.state->jobs, done);
  server.serve_file("/fast.mp4", testing::test_clip(), "video/mp4", 0);
  auto job = env.job(server.url("/fast.mp4"));
  job.batch_id = done;
  add_batch_job(env.state->jobs, done, job.id);
  ASSERT_TRUE(start_job(env.test.app, env.state, 2, job).has_value());
  ASSERT_TRUE(env.wait_final(job.id));
  env.test.app.runtime().wait_idle();
  // This job completes, with status 1, and its end removed batch-2, so cancelling that batch
  // answers not_running.
  EXPECT_EQ(env.row(job.id)->status, 1);
  EXPECT_EQ(cancel_batch(env.test.app, *env.state, done).error(), AppError::not_running());
  std::lock_guard lock(env.state->jobs.batch_jobs_lock);
  EXPECT_TRUE(env.state->jobs.batch_jobs.empty());
}

}  // namespace
}  // namespace marqen::downloads
