// The commands that start downloads, called through the dispatcher as the page calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "downloads/download_commands.hpp"
#include "downloads/ffmpeg.hpp"
#include "downloads/job_registry.hpp"
#include "integration/download_env.hpp"
#include "support/command_call.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"

namespace marqen::downloads {
namespace {

using testing::call_command;
using testing::DownloadEnv;
using testing::HttpServer;

// Wraps one download request as the command's {"request": ...} argument: url, title "Clip" and
// selection "b", then any extra keys, which override those three. request(u, {{"trim_start",
// "9"}}) gives {"request": {"url": u, "title": "Clip", "selection": "b", "trim_start": "9"}}.
Json request(const std::string& url, Json extra = Json::object()) {
  Json r = {{"url", url}, {"title", "Clip"}, {"selection", "b"}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return {{"request", r}};
}

void set_setting(DownloadEnv& env, const std::string& key, const std::string& value) {
  testing::store_setting(*env.state, key, value);
}

// A folder three levels deep that the test does not create, and a template without an id: the
// download completes into that folder, and the row keeps a template with " [%(id)s]" before the
// extension.
TEST(DownloadVideo, AnswersTheJobIdAndTheJobCompletes) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  const auto deep = env.root.path() / "a" / "b" / "c";
  set_setting(env, "folder", deep.string());
  set_setting(env, "naming_template", "%(title)s.%(ext)s");
  // A subtitles field of null is accepted.
  auto reply = call_command(env.test.app, "download_video", request(server.url("/clip.mp4"), {{"subtitles", nullptr}}));
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto id = reply.value().get<std::string>();
  // The answer is the job id, a UUID in its 36-character text form.
  EXPECT_EQ(id.size(), 36u);
  ASSERT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
  const auto row = env.row(id);
  EXPECT_EQ(row->status, 1);
  EXPECT_EQ(row->path, deep.string());
  EXPECT_EQ(row->template_, "%(title)s [%(id)s].%(ext)s");
  EXPECT_EQ(row->trim_range, std::nullopt);
  // The file name comes from yt-dlp's own title and id for the served file, not from the request's
  // title.
  EXPECT_TRUE(std::filesystem::exists(deep / "clip [clip].mp4"));
}

// yt-dlp expands "~" and "$HOME" in its folder itself, so the file lands in the home folder
// while the setting's text names a folder "~" below the working folder: the row names where the
// file is, and open, show and delete find it.
TEST(DownloadVideo, TheRowNamesTheHomeFolderYtDlpExpanded) {
  DownloadEnv env;
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  const testing::WorkingFolder in_root(env.root.path());
  const char* home_text = std::getenv("HOME");
  ASSERT_NE(home_text, nullptr);
  const std::filesystem::path home(home_text);
  const struct {
    std::string typed;
    std::filesystem::path lands;
  } cases[] = {{"~/Tải về T", home / "Tải về T"}, {"$HOME/Phim V", home / "Phim V"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    set_setting(env, "folder", c.typed);
    auto reply = call_command(env.test.app, "download_video", request(server.url("/clip.mp4")));
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto id = reply.value().get<std::string>();
    ASSERT_TRUE(env.wait_final(id));
    env.test.app.runtime().wait_idle();
    const auto file = c.lands / "clip [clip].mp4";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    const auto row = env.row(id);
    EXPECT_EQ(row->status, 1);
    // The row holds the expanded folder, not the typed text, and the final event's path is the
    // full file path.
    EXPECT_EQ(row->path, c.lands.string());
    EXPECT_EQ(row->file_name, "clip [clip].mp4");
    EXPECT_EQ(env.events_of(id).back().payload["path"], file.string());

    EXPECT_TRUE(call_command(env.test.app, "open_file", {{"path", file.string()}}).ok);
    EXPECT_TRUE(call_command(env.test.app, "open_dir", {{"path", *row->path}}).ok);
    const auto opened = env.test.host->opened_paths();
    ASSERT_GE(opened.size(), 2u);
    // open_file and open_dir hand the host canonical paths: the file second to last, then its
    // folder.
    EXPECT_EQ(opened[opened.size() - 2], std::filesystem::canonical(file));
    EXPECT_EQ(opened.back(), std::filesystem::canonical(c.lands));
    // Deleting with removeFile takes away both the file and the row.
    EXPECT_TRUE(call_command(env.test.app, "delete_download", {{"id", id}, {"removeFile", true}}).ok);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(env.row(id).has_value());
  }
}

// Each bad request must fail with the first check's error and leave no event and no row.
TEST(DownloadVideo, ChecksRunInOrderAndLeaveNothingBehind) {
  DownloadEnv env;
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {request("ftp://127.0.0.1/x", {{"trim_start", "9"}}), "Liên kết không hợp lệ; chỉ chấp nhận http/https."},
      {request("http://127.0.0.1:9/x.mp4", {{"trim_start", "1:30"}}), "TRIM_INVALID"},
      {request("http://127.0.0.1:9/x.mp4", {{"trim_end", "2:05"}}), "TRIM_INVALID"},
      {request("http://127.0.0.1:9/x.mp4", {{"trim_start", "10"}, {"trim_end", "10"}}), "TRIM_INVALID"},
      {request("http://127.0.0.1:9/x.mp4", {{"trim_start", ""}, {"trim_end", "10"}}), "TRIM_INVALID"},
      {request("http://127.0.0.1:9/x.mp4", {{"trim_start", "75:00"}, {"trim_end", "80:00"}}), "TRIM_INVALID"},
  };
  // The ftp link fails on the link even with a trim start set, so the link is checked before the
  // range; the others fail on the range: a lone start, a lone end, equal bounds, an empty start,
  // and 75:00 to 80:00.
  for (const auto& c : cases) {
    auto reply = call_command(env.test.app, "download_video", c.args);
    ASSERT_TRUE(reply.replied);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), c.error) << c.args.dump();
  }
  // Ill-typed requests are the shell's argument error.
  for (Json bad : {Json{{"request", {{"url", 5}, {"title", "t"}, {"selection", "b"}}}},
                   Json{{"request", {{"url", "http://x.test/"}, {"title", "t"}, {"selection", "b"}, {"size", 1.5}}}},
                   Json{{"request", {{"url", "http://x.test/"}, {"title", "t"}, {"selection", "b"}, {"subtitles", "true"}}}},
                   Json{{"request", {{"url", "http://x.test/"}, {"selection", "b"}}}}, Json::object()}) {
    // A number for the url, 1.5 for size, the string "true" for subtitles, a missing title and no
    // request at all are each refused as an argument error that names request.
    auto reply = call_command(env.test.app, "download_video", bad);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error_text().find("request"), std::string::npos) << reply.error_text();
  }
  // None of the refused requests sent an event or inserted a downloads row.
  EXPECT_TRUE(env.test.host->events().empty());
  std::lock_guard lock(env.state->db.mutex);
  auto stmt = env.state->db.connection.prepare("SELECT count(*) FROM downloads");
  ASSERT_TRUE(stmt && stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 0);
}

// With ask_when_download on, each download asks for a folder, and the prompt opens at the settings
// folder.
TEST(DownloadVideo, TheFolderPromptStartsInTheSettingsFolder) {
  DownloadEnv env;
  const auto settings_folder = env.root.path() / "Tải về" / "Marqen";
  set_setting(env, "folder", settings_folder.string());
  set_setting(env, "ask_when_download", "true");
  using Starts = std::vector<std::optional<std::filesystem::path>>;

  // Cancelled: the Open error, and nothing starts.
  env.test.host->next_pick = std::optional<std::filesystem::path>{};
  // next_pick holds an empty optional, taken as a cancelled prompt: the command fails with the
  // open-path error and starts nothing.
  auto reply = call_command(env.test.app, "download_video", request("http://127.0.0.1:9/x.mp4"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error_text(), "Không thể mở đường dẫn: Đã hủy chọn thư mục.");
  EXPECT_EQ(env.test.host->folder_picks(), Starts{settings_folder});
  EXPECT_TRUE(env.test.host->events().empty());

  // Picked: the download goes to the picked folder, created on the way.
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  const auto picked = env.root.path() / "picked" / "here";
  env.test.host->next_pick = std::optional<std::filesystem::path>(picked);
  reply = call_command(env.test.app, "download_video", request(server.url("/clip.mp4")));
  ASSERT_TRUE(reply.ok) << reply.json;
  // Each prompt is recorded with its starting folder, so two calls give the settings folder twice.
  EXPECT_EQ(env.test.host->folder_picks(), (Starts{settings_folder, settings_folder}));
  const auto id = reply.value().get<std::string>();
  ASSERT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
  // The row names the picked folder, which did not exist before this download.
  EXPECT_EQ(env.row(id)->path, picked.string());
}

// A source at a closed local port with a search path without ffmpeg: a provisioning that
// tried to download would fail.
void use_unreachable_source(DownloadEnv& env) {
  // manage stores this source in the app, so provisioning here reads a link to the closed port 9
  // on the local host.
  env.test.app.manage(std::make_shared<FfmpegSource>(
      FfmpegSource{"https://127.0.0.1:9/ffmpeg.tar.xz", std::string(64, '0'), std::nullopt, std::chrono::seconds(60), ""}));
}

// A kept converter that runs: provisioning reuses it without any traffic.
void keep_converter(DownloadEnv& env) {
  use_unreachable_source(env);
  // A runnable ffmpeg copied to data_dir/ffmpeg/ffmpeg is the kept converter that provisioning
  // finds and reuses.
  std::filesystem::create_directories(env.data_dir / "ffmpeg");
  std::filesystem::copy_file("/usr/bin/ffmpeg", env.data_dir / "ffmpeg" / "ffmpeg");
}

// Counts recorded ffmpeg-progress events; the range test below expects exactly one, with status
// ready.
int ffmpeg_events(const DownloadEnv& env) { return static_cast<int>(env.test.host->events_named("ffmpeg-progress").size()); }

TEST(DownloadVideo, ARangeProvisionsTheConverterAndCutsTheFile) {
  DownloadEnv env;
  keep_converter(env);
  HttpServer server;
  server.serve_file("/clip.mp4", testing::test_clip(), "video/mp4");
  auto plain = call_command(env.test.app, "download_video", request(server.url("/clip.mp4")));
  ASSERT_TRUE(plain.ok) << plain.json;
  ASSERT_TRUE(env.wait_final(plain.value().get<std::string>()));
  env.test.app.runtime().wait_idle();
  EXPECT_EQ(ffmpeg_events(env), 0);  // a format id alone needs no converter

  // A second template so the cut file does not share a name with the plain download already in the
  // folder.
  set_setting(env, "naming_template", "%(title)s-cut.%(ext)s");
  // A start written as 0:01 and an end written as 3 are accepted together, and the row keeps them
  // as "0:01-3".
  auto cut = call_command(env.test.app, "download_video",
                          request(server.url("/clip.mp4"), {{"trim_start", "0:01"}, {"trim_end", "3"}}));
  ASSERT_TRUE(cut.ok) << cut.json;
  const auto id = cut.value().get<std::string>();
  ASSERT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
  EXPECT_EQ(ffmpeg_events(env), 1);
  // Reusing the kept converter is reported once, as 1 of 1 and ready.
  EXPECT_EQ(env.test.host->events_named("ffmpeg-progress")[0].raw, R"({"downloaded":1,"total":1,"status":"ready"})");
  const auto row = env.row(id);
  EXPECT_EQ(row->status, 1) << row->error_message.value_or("");
  EXPECT_EQ(row->trim_range, "0:01-3");
  ASSERT_TRUE(row->file_name.has_value());
  EXPECT_LT(std::filesystem::file_size(env.download_dir / *row->file_name), testing::test_clip().size());
}

TEST(DownloadVideo, AFailedProvisioningEndsTheRequest) {
  DownloadEnv env;
  use_unreachable_source(env);
  // Asking for subtitles makes the command provision the converter first; with the source
  // unreachable the whole request fails before any download-progress event.
  auto reply = call_command(env.test.app, "download_video", request("http://127.0.0.1:9/x.mp4", {{"subtitles", true}}));
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error_text().starts_with("Không thể chuẩn bị bộ chuyển đổi ffmpeg: ")) << reply.error_text();
  EXPECT_TRUE(env.test.host->events_named("download-progress").empty());
}

// Rows in every status, for the retry rules.
std::string insert_row(DownloadEnv& env, int status, const std::string& url, std::optional<std::string> selection,
                       std::optional<std::string> path) {
  // Inserts a row straight into the downloads table with a new UUID, the name Old, fixed
  // timestamps and a fixed template; a missing path or selection is stored as NULL. Returns the
  // id.
  const auto id = new_uuid_v4();
  std::lock_guard lock(env.state->db.mutex);
  auto stmt = env.state->db.connection.prepare(
      "INSERT INTO downloads(id,name,url,path,status,created_at,updated_at,selection,template) "
      "VALUES(?1,'Old',?2,?3,?4,'2024-01-01T00:00:00+00:00','2024-01-01T00:00:00+00:00',?5,'%(title)s [%(id)s].%(ext)s')");
  // Each bind runs only if the one before it succeeded, so the first failure stops the chain and
  // fails the expectation.
  EXPECT_TRUE(stmt && stmt->bind_text(1, id) && stmt->bind_text(2, url) && stmt->bind_optional_text(3, path) &&
              stmt->bind_int64(4, status) && stmt->bind_optional_text(5, selection) && stmt->run());
  return id;
}

// Statuses 2, 3 and 4 can be retried: each gives a new id, completes with the old selection, and
// leaves the old row's status as it was.
TEST(Retry, FailedCancelledAndInterruptedRowsStartAgainUnderANewId) {
  DownloadEnv env;
  HttpServer server;
  for (int status : {2, 3, 4}) {
    const auto path = "/r" + std::to_string(status) + ".mp4";
    server.serve_file(path, testing::test_clip(), "video/mp4");
    const auto old = insert_row(env, status, server.url(path), "b", env.download_dir.string());
    auto reply = call_command(env.test.app, "retry_download", {{"id", old}});
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto id = reply.value().get<std::string>();
    EXPECT_NE(id, old);
    ASSERT_TRUE(env.wait_final(id));
    env.test.app.runtime().wait_idle();
    EXPECT_EQ(env.row(id)->status, 1);
    EXPECT_EQ(env.row(id)->selection, "b");
    EXPECT_EQ(env.row(old)->status, status);  // the old row is left as it was
  }
}

TEST(Retry, RefusedForOtherStatusesAndUnknownIds) {
  DownloadEnv env;
  // Statuses 0, 1 and 5 are refused with RETRY_NOT_ALLOWED, an unknown id gets the not-found
  // message, and no event is sent for any of them.
  for (int status : {0, 1, 5}) {
    const auto id = insert_row(env, status, "http://127.0.0.1:9/x" + std::to_string(status), "b", std::nullopt);
    auto reply = call_command(env.test.app, "retry_download", {{"id", id}});
    EXPECT_EQ(reply.error_text(), "RETRY_NOT_ALLOWED") << status;
  }
  EXPECT_EQ(call_command(env.test.app, "retry_download", {{"id", "nope"}}).error_text(),
            "Không tìm thấy lượt tải đang chạy.");
  EXPECT_TRUE(env.test.host->events().empty());
}

TEST(Retry, TheSameRowTwiceWhileTheFirstRunsIsADuplicate) {
  DownloadEnv env;
  HttpServer server;
  // At 20,000 bytes a second the first retry is still running when the second one arrives.
  server.serve_file("/slow.mp4", testing::test_clip(), "video/mp4", 20'000);
  const auto old = insert_row(env, 2, server.url("/slow.mp4"), "b", std::nullopt);
  auto first = call_command(env.test.app, "retry_download", {{"id", old}});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(call_command(env.test.app, "retry_download", {{"id", old}}).error_text(), "DUPLICATE_ACTIVE");
  const auto id = first.value().get<std::string>();
  EXPECT_EQ(env.row(id)->path, env.download_dir.string());  // no path in the row: the settings' folder
  const auto cancelled = call_command(env.test.app, "cancel_download", {{"id", id}});
  EXPECT_TRUE(cancelled.ok);
  // cancel_download answers null both for a known and an unknown id; only an argument without an
  // id is an error.
  EXPECT_EQ(cancelled.json, "null");
  EXPECT_EQ(call_command(env.test.app, "cancel_download", {{"id", "unknown"}}).json, "null");
  EXPECT_FALSE(call_command(env.test.app, "cancel_download", Json::object()).ok);
  // Waits for the cancelled job to end so nothing is still running when the environment goes away.
  ASSERT_TRUE(env.wait_final(id));
  env.test.app.runtime().wait_idle();
}

TEST(Batch, TwoHundredLinksUnderLimitThreeAllComplete) {
  // count_runs makes the environment count yt-dlp runs; a peak of 3 shows the limit was reached
  // and never passed.
  DownloadEnv env(nullptr, /*count_runs=*/true);
  HttpServer server;
  const auto clip = testing::tiny_clip();
  Json items = Json::array();
  for (int i = 0; i < 200; ++i) {
    const auto path = "/i" + std::to_string(i) + ".mp4";
    server.serve_file(path, clip, "video/mp4");
    items.push_back({{"url", server.url(path)}, {"title", "Item " + std::to_string(i)}});
  }
  auto reply = call_command(env.test.app, "download_batch", {{"request", {{"items", items}, {"selection", "b"}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto result = reply.value();
  ASSERT_EQ(result["item_ids"].size(), 200u);
  EXPECT_TRUE(result["failed_ids"].empty());
  // The answer's first key is batch_id, ahead of item_ids and failed_ids.
  EXPECT_EQ(result.begin().key(), "batch_id");
  // Each item is waited for up to 600 seconds.
  for (const auto& id : result["item_ids"]) ASSERT_TRUE(env.wait_final(id.get<std::string>(), std::chrono::seconds(600)));
  env.test.app.runtime().wait_idle();
  EXPECT_EQ(testing::peak_runs(env.companions), 3);
  int finals = 0;
  // Exactly one completed event per item: none is sent twice and none is missed.
  for (const auto& e : env.test.host->events_named("download-progress")) finals += e.payload["status"] == "completed";
  EXPECT_EQ(finals, 200);
  for (const auto& id : result["item_ids"]) EXPECT_EQ(env.row(id.get<std::string>())->status, 1);
  EXPECT_TRUE(env.tmp_empty());
  std::lock_guard lock(env.state->jobs.batch_jobs_lock);
  // Once all its jobs have ended, the batch is gone from batch_jobs.
  EXPECT_TRUE(env.state->jobs.batch_jobs.empty());
}

TEST(Batch, LimitsAndRejectedItems) {
  DownloadEnv env;
  Json many = Json::array();
  // 201 items are one over the limit, so 200 is the most a batch takes.
  for (int i = 0; i < 201; ++i) many.push_back({{"url", "http://127.0.0.1:9/" + std::to_string(i)}, {"title", "t"}});
  EXPECT_EQ(call_command(env.test.app, "download_batch", {{"request", {{"items", many}, {"selection", "b"}}}}).error_text(),
            "BATCH_LIMIT_EXCEEDED");
  // An empty list is refused with the invalid-link message.
  EXPECT_EQ(call_command(env.test.app, "download_batch", {{"request", {{"items", Json::array()}, {"selection", "b"}}}})
                .error_text(),
            "Liên kết không hợp lệ; chỉ chấp nhận http/https.");
  // An item in the positional form holds all three fields; the request fails as a whole.
  const Json short_item = {{"items", Json::array({Json::array({"http://127.0.0.1:9/a", "t"})})}, {"selection", "b"}};
  EXPECT_EQ(call_command(env.test.app, "download_batch", {{"request", short_item}}).error_text(),
            "invalid args `request` for command `download_batch`: invalid length 2, expected struct CollectionItem "
            "with 3 elements");

  HttpServer server;
  server.serve_file("/slow.mp4", testing::test_clip(), "video/mp4", 20'000);
  // A slow link, an ftp link and the slow link again: the first starts, the second is invalid, and
  // the third duplicates the first, which is still active.
  Json items = {{{"url", server.url("/slow.mp4")}, {"title", "A"}},
                {{"url", "ftp://127.0.0.1/a"}, {"title", "B"}, {"thumbnail", "https://img.example/b.jpg"}},
                {{"url", server.url("/slow.mp4")}, {"title", "C"}}};
  auto reply = call_command(env.test.app, "download_batch",
                            {{"request", {{"items", items}, {"selection", "b"}, {"folder", "   "}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto result = reply.value();
  // Failed ids come in item order: the invalid item, then the duplicate.
  ASSERT_EQ(result["item_ids"].size(), 1u);
  ASSERT_EQ(result["failed_ids"].size(), 2u);
  const auto invalid = env.row(result["failed_ids"][0].get<std::string>());
  EXPECT_EQ(invalid->status, 2);
  EXPECT_EQ(invalid->error_code, "INVALID_URL");
  EXPECT_EQ(invalid->error_message, "Liên kết không hợp lệ; chỉ chấp nhận http/https.");
  EXPECT_EQ(invalid->path, env.download_dir.string());  // a blank folder: the settings' one
  const auto duplicate = env.row(result["failed_ids"][1].get<std::string>());
  EXPECT_EQ(duplicate->error_code, "DUPLICATE_ACTIVE");
  EXPECT_EQ(duplicate->error_message, "DUPLICATE_ACTIVE");
  // A rejected item still gets a full row, template included.
  EXPECT_EQ(duplicate->template_, "%(title).180B [%(id)s].%(ext)s");
  // Rejected items send no events.
  for (const auto& id : result["failed_ids"]) EXPECT_TRUE(env.events_of(id.get<std::string>()).empty());

  // Cancelling the batch reaches the job that started; a second cancel finds no batch.
  EXPECT_TRUE(call_command(env.test.app, "cancel_batch", {{"batchId", result["batch_id"]}}).ok);
  EXPECT_EQ(call_command(env.test.app, "cancel_batch", {{"batchId", result["batch_id"]}}).error_text(),
            "Không tìm thấy lượt tải đang chạy.");
  // The one started job ends cancelled, with status 3.
  const auto started = result["item_ids"][0].get<std::string>();
  ASSERT_TRUE(env.wait_final(started));
  env.test.app.runtime().wait_idle();
  EXPECT_EQ(env.row(started)->status, 3);

  // Every item rejected: the first error is the answer, and every item has its row.
  Json bad = {{{"url", "ftp://a"}, {"title", "x"}}, {{"url", "nope"}, {"title", "y"}}};
  // The ftp item comes first, so its message is the answer.
  EXPECT_EQ(call_command(env.test.app, "download_batch", {{"request", {{"items", bad}, {"selection", "b"}}}}).error_text(),
            "Liên kết không hợp lệ; chỉ chấp nhận http/https.");
  // No batch is kept after these requests, whether it was cancelled, ended or never started.
  std::lock_guard lock(env.state->jobs.batch_jobs_lock);
  EXPECT_TRUE(env.state->jobs.batch_jobs.empty());
}

}  // namespace
}  // namespace marqen::downloads
