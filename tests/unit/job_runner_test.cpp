// The download path through the real runner with the stand-in yt-dlp (tests/fake_ytdlp), the
// same cases on every system: the Windows build runs them under Wine, where no yt-dlp exists.
// The user is "Nguyễn Văn An", whose profile folder holds the program's data folder and the
// download folder "Tải về"; titles carry Vietnamese letters, an emoji and the characters that
// Windows refuses in names. The real yt-dlp runs the Linux side in tests/integration/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/paths.hpp"
#include "downloads/job_runner.hpp"
#include "downloads/job_temp.hpp"
#include "downloads/outcome.hpp"
#include "downloads/ffmpeg.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/download_checks.hpp"
#include "support/media.hpp"
#include "support/small_volume.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace marqen::downloads {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

const std::string kTitle = "Nguyễn 🎵 <b>&</b>";

std::string getenv_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
// The stand-in names files as yt-dlp does on Windows: full-width look-alikes for "<", ">" and "/".
const std::string kTitleInName = "Nguyễn 🎵 ＜b＞&＜⧸b＞";

// The profile of "Nguyễn Văn An": C:\Users\Nguyễn Văn An on Windows, kept like a real profile
// (tests remove only what they made in it); on POSIX inside a temporary folder of its own.
struct Profile {
  std::optional<testing::TempDir> temp;
  fs::path path;
  Profile() {
    auto users = testing::users_folder();
    if (!users) users = temp.emplace().path();
    path = *users / path_from_utf8("Nguyễn Văn An");
    fs::create_directories(path);
  }
};

class JobRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    ASSERT_TRUE(core_.setup().has_value());
    core_.app().runtime().wait_idle();  // the self-update's run of the stand-in
    state_ = core_.app().try_state<AppState>();
  }
  void TearDown() override {
    core_.app().runtime().wait_idle();
    std::error_code ec;
    for (const auto& name : made_) fs::remove(folder_ / path_from_utf8(name), ec);
  }

  // The stand-in's downloads, by run: each writes a file of `id` unless it fails.
  Json saving(const std::string& title, const std::string& id, Json more = Json::object()) {
    made_.push_back(file_name(title, id));
    Json b = {{"progress", {{"  45.2%", "2.10MiB/s", "00:15"}}},
              {"file", {{"title", title}, {"id", id}, {"ext", "mp4"}, {"content", "Tải về " + id}}}};
    for (auto& [k, v] : more.items()) b[k] = v;
    return b;
  }
  static std::string file_name(const std::string& title, const std::string& id) {
    std::string in_name = title == kTitle ? kTitleInName : title;
    return in_name + " [" + id + "].mp4";
  }

  void set_setting(const std::string& key, const std::string& value) { testing::store_setting(*state_, key, value); }

  // download_video as the page calls it; the job id.
  std::string download(const std::string& url, const std::string& title, const std::string& selection = "b") {
    auto reply = call_command(core_.app(), "download_video",
                              {{"request", {{"url", url}, {"title", title}, {"selection", selection}}}});
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.ok ? reply.value().get<std::string>() : std::string();
  }
  Json final_event(const std::string& id) {
    EXPECT_TRUE(testing::wait_final_event(core_.host(), id));
    core_.app().runtime().wait_idle();
    const auto events = testing::job_events(core_.host(), id);
    return events.empty() ? Json() : events.back().payload;
  }
  testing::HistoryRow row(const std::string& id) { return testing::history_row(*state_, id).value_or(testing::HistoryRow{}); }
  bool tmp_empty() const {
    std::error_code ec;
    return fs::is_empty(core_.data_dir() / "tmp", ec);
  }

  Profile profile_;
  const fs::path folder_ = profile_.path / path_from_utf8("Tải về");
  testing::CoreApp core_{profile_.path};
  std::shared_ptr<AppState> state_;
  std::vector<std::string> made_;
};

TEST_F(JobRunnerTest, TheFileLandsInTheFolderAndTheRowReadsBackExactly) {
  const std::string folder_text = path_to_utf8(folder_);
  set_setting("folder", folder_text);
  core_.ytdlp().plan({{"download", saving(kTitle, "vn1")}});
  const auto id = download("https://example.com/v/1", kTitle);
  const auto last = final_event(id);

  const std::string name = file_name(kTitle, "vn1");
  const auto file = folder_ / path_from_utf8(name);
  ASSERT_TRUE(fs::is_regular_file(file)) << path_display(file);
  const auto r = row(id);
  EXPECT_EQ(r.status, 1) << r.error_message.value_or("");
  EXPECT_EQ(r.path, folder_text);
  EXPECT_EQ(r.file_name, name);
  EXPECT_EQ(r.size, static_cast<std::int64_t>(fs::file_size(file)));
  EXPECT_EQ(r.size, static_cast<std::int64_t>(std::string("Tải về vn1").size()));

  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["file_name"], name);
  EXPECT_EQ(last["path"], path_to_utf8(file));
  EXPECT_EQ(last["title"], kTitle);
  const auto notes = core_.host().notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].body, "Tải xong: " + name);
  EXPECT_TRUE(tmp_empty());

  // yt-dlp was handed the folder and the job's temporary folder, both under the profile.
  const auto runs = core_.ytdlp().runs("download");
  ASSERT_EQ(runs.size(), 1u);
  const auto& args = runs[0];
  EXPECT_NE(std::find(args.begin(), args.end(), "home:" + folder_text), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "temp:" + path_to_utf8(core_.data_dir() / "tmp" / path_from_utf8(id))), args.end());
  EXPECT_EQ(call_command(core_.app(), "get_settings").value()["folder"], folder_text);
}

// No folder in the settings: the default, "Marqen" in the Downloads folder of the profile.
TEST_F(JobRunnerTest, TheDefaultFolderInsideTheProfileIsTheOneUsed) {
  const auto settings = call_command(core_.app(), "get_settings").value();
  const auto folder = path_from_utf8(settings["folder"].get<std::string>());
  EXPECT_EQ(folder, core_.downloads_dir() / "Marqen");
  core_.ytdlp().plan({{"download", saving(kTitle, "vn2")}});
  const auto id = download("https://example.com/v/2", kTitle);
  EXPECT_EQ(final_event(id)["status"], "completed");
  EXPECT_TRUE(fs::is_regular_file(folder / path_from_utf8(file_name(kTitle, "vn2"))));
  EXPECT_EQ(row(id).path, settings["folder"]);
}

TEST_F(JobRunnerTest, OpenShowAndDeleteFindTheFile) {
  set_setting("folder", path_to_utf8(folder_));
  core_.ytdlp().plan({{"download", saving(kTitle, "vn3")}});
  const auto id = download("https://example.com/v/3", kTitle);
  const auto last = final_event(id);
  const auto file = folder_ / path_from_utf8(file_name(kTitle, "vn3"));
  ASSERT_TRUE(fs::exists(file));

  // The page opens the event's path, shows the row's folder, then the folder of the settings.
  auto opened = call_command(core_.app(), "open_file", {{"path", last["path"]}});
  EXPECT_TRUE(opened.ok) << opened.json;
  auto shown = call_command(core_.app(), "open_dir", {{"path", row(id).path.value_or("")}});
  EXPECT_TRUE(shown.ok) << shown.json;
  EXPECT_TRUE(call_command(core_.app(), "open_dir").ok);
  const auto paths = core_.host().opened_paths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], canonical_path(file).value_or(fs::path()));
  EXPECT_EQ(paths[1], canonical_path(folder_).value_or(fs::path()));
  EXPECT_EQ(paths[2], paths[1]);

  auto deleted = call_command(core_.app(), "delete_download", {{"id", id}, {"removeFile", true}});
  EXPECT_TRUE(deleted.ok) << deleted.json;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(testing::history_row(*state_, id).has_value());
}

// The folder as typed and the folder yt-dlp writes into part ways: yt-dlp drops blanks at its
// ends, expands "~" and variables, reads a relative folder against its working folder and, on
// Windows, writes "#" for a name's trailing dot or blank. The row follows the file, so that its
// folder and name name it and open, show and delete find it; a retry goes to that folder.
TEST_F(JobRunnerTest, TheRowNamesTheFolderTheFileWentTo) {
  const fs::path base = profile_.path / path_from_utf8("Thư mục lạ");
  const fs::path home = testing::kPosix ? core_.root() / "home" : base / "home";
  const fs::path work = base / path_from_utf8("làm việc");
  fs::create_directories(home);
  fs::create_directories(work);
  const testing::WorkingFolder in_work(work);
  const auto profile_before = testing::kPosix ? std::nullopt : std::optional<std::string>(getenv_text("USERPROFILE"));
  if (!testing::kPosix) testing::set_env("USERPROFILE", path_to_utf8(home).c_str());
  testing::set_env("MARQEN_PHIM", path_to_utf8(base).c_str());
  const std::string b = path_to_utf8(base);
  struct Case {
    std::string typed;
    fs::path lands;
  };
  const std::vector<Case> cases =
      testing::kPosix ? std::vector<Case>{{"~/Tải về T", home / path_from_utf8("Tải về T")},
                                          {"$HOME/Phim V", home / "Phim V"},
                                          {"${MARQEN_PHIM}/Phim W", base / "Phim W"},
                                          {"Phim R", work / "Phim R"},
                                          {"  " + b + "/Phim B ", base / "Phim B"}}
                      : std::vector<Case>{{b + "\\Phim hay.", base / "Phim hay#"},
                                          {b + "\\Phim hay ", base / "Phim hay"},
                                          {"~\\Tải về T", home / path_from_utf8("Tải về T")},
                                          {"%MARQEN_PHIM%\\Phim V", base / "Phim V"},
                                          {"Phim R", work / "Phim R"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    set_setting("folder", c.typed);
    const std::string key = "mv" + std::to_string(++n);
    core_.ytdlp().plan({{"download", saving(kTitle, key)}});
    const auto id = download("https://example.com/mv/" + key, kTitle);
    const auto last = final_event(id);
    const std::string name = file_name(kTitle, key);
    const auto file = c.lands / path_from_utf8(name);
    ASSERT_TRUE(fs::is_regular_file(file)) << path_display(file);
    const auto r = row(id);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.path, path_to_utf8(c.lands));
    EXPECT_EQ(r.file_name, name);
    EXPECT_EQ(last["path"], path_to_utf8(file));
    EXPECT_EQ(last["file_name"], name);

    // Open file, show the row's folder, show the folder of the event's file (a toast's button).
    const auto before = core_.host().opened_paths().size();
    auto opened = call_command(core_.app(), "open_file", {{"path", last["path"]}});
    EXPECT_TRUE(opened.ok) << opened.json;
    auto shown = call_command(core_.app(), "open_dir", {{"path", r.path.value_or("")}});
    EXPECT_TRUE(shown.ok) << shown.json;
    const auto paths = core_.host().opened_paths();
    ASSERT_EQ(paths.size(), before + 2);
    EXPECT_EQ(paths[before], canonical_path(file).value_or(fs::path()));
    EXPECT_EQ(paths[before + 1], canonical_path(c.lands).value_or(fs::path()));

    auto deleted = call_command(core_.app(), "delete_download", {{"id", id}, {"removeFile", true}});
    EXPECT_TRUE(deleted.ok) << deleted.json;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(testing::history_row(*state_, id).has_value());
  }

  // A download that wrote its file and then failed keeps the folder it went to, and its retry
  // is handed that folder.
  set_setting("folder", cases[0].typed);
  core_.ytdlp().plan({{"download", saving(kTitle, "mvr", {{"exit", 1}})}});
  const auto failed = download("https://example.com/mv/retry", kTitle);
  EXPECT_EQ(final_event(failed)["status"], "failed");
  EXPECT_EQ(row(failed).path, path_to_utf8(cases[0].lands));
  core_.ytdlp().plan({{"download", saving(kTitle, "mvr")}});
  auto retried = call_command(core_.app(), "retry_download", {{"id", failed}});
  ASSERT_TRUE(retried.ok) << retried.json;
  EXPECT_EQ(final_event(retried.value().get<std::string>())["status"], "completed");
  const auto runs = core_.ytdlp().runs("download");
  ASSERT_FALSE(runs.empty());
  const auto& args = runs.back();
  EXPECT_NE(std::find(args.begin(), args.end(), "home:" + path_to_utf8(cases[0].lands)), args.end());

  testing::set_env("MARQEN_PHIM", nullptr);
  if (profile_before) testing::set_env("USERPROFILE", profile_before->c_str());
  std::error_code ec;
  fs::remove_all(base, ec);
}

TEST_F(JobRunnerTest, ARetryPutsTheFileInTheSameFolder) {
  const std::string folder_text = path_to_utf8(folder_);
  set_setting("folder", folder_text);
  core_.ytdlp().plan(
      {{"download", Json::array({{{"stderr", {"ERROR: Unable to download video data: timed out"}}, {"exit", 1}},
                                 saving(kTitle, "vn4")})}});
  const auto failed = download("https://example.com/v/4", kTitle);
  EXPECT_EQ(final_event(failed)["error_code"], "NETWORK");
  EXPECT_EQ(row(failed).status, 2);

  // The settings point elsewhere by now; the retry keeps the row's folder.
  set_setting("folder", path_to_utf8(core_.root() / "elsewhere"));
  auto reply = call_command(core_.app(), "retry_download", {{"id", failed}});
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto id = reply.value().get<std::string>();
  EXPECT_EQ(final_event(id)["status"], "completed");
  const auto r = row(id);
  EXPECT_EQ(r.path, folder_text);
  EXPECT_EQ(r.file_name, file_name(kTitle, "vn4"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / path_from_utf8(file_name(kTitle, "vn4"))));
  EXPECT_EQ(row(failed).status, 2);
}

TEST_F(JobRunnerTest, ABatchWithABlankFolderUsesTheSettingsFolder) {
  const std::string folder_text = path_to_utf8(folder_);
  set_setting("folder", folder_text);
  core_.ytdlp().plan({{"download", saving(kTitle, "vn5")}});
  const Json items = {{{"url", "https://example.com/v/5"}, {"title", kTitle}}, {{"url", "ftp://example.com/x"}, {"title", kTitle}}};
  auto reply = call_command(core_.app(), "download_batch", {{"request", {{"items", items}, {"selection", "b"}, {"folder", " \t "}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto result = reply.value();
  ASSERT_EQ(result["item_ids"].size(), 1u);
  const auto id = result["item_ids"][0].get<std::string>();
  EXPECT_EQ(final_event(id)["status"], "completed");
  EXPECT_EQ(row(id).path, folder_text);
  EXPECT_TRUE(fs::is_regular_file(folder_ / path_from_utf8(file_name(kTitle, "vn5"))));
  // The rejected link's row names the same folder.
  ASSERT_EQ(result["failed_ids"].size(), 1u);
  EXPECT_EQ(row(result["failed_ids"][0].get<std::string>()).path, folder_text);
}

// The kept ffmpeg lives in the data folder, under the profile: its path reaches yt-dlp exactly.
TEST_F(JobRunnerTest, TheFfmpegLocationNamesTheKeptConverterExactly) {
  set_setting("folder", path_to_utf8(folder_));
  const testing::FakeYtDlp converter(core_.data_dir() / "ffmpeg", "ffmpeg");
  // A source at a closed local port and no system converter: only the kept copy can serve.
  core_.app().manage(std::make_shared<FfmpegSource>(
      FfmpegSource{"https://127.0.0.1:9/ffmpeg.zip", std::string(64, '0'), std::nullopt, std::chrono::seconds(60), ""}));
  core_.ytdlp().plan({{"download", saving(kTitle, "vn6")}});
  const auto id = download("https://example.com/v/6", kTitle, "best");
  EXPECT_EQ(final_event(id)["status"], "completed");
  const auto runs = core_.ytdlp().runs("download");
  ASSERT_EQ(runs.size(), 1u);
  const auto at = std::find(runs[0].begin(), runs[0].end(), "--ffmpeg-location");
  ASSERT_NE(at, runs[0].end());
  ASSERT_NE(at + 1, runs[0].end());
  EXPECT_EQ(*(at + 1), path_to_utf8(converter.program()));
  EXPECT_TRUE(path_to_utf8(converter.program()).find("Nguyễn Văn An") != std::string::npos);
}

// A converter that passed and then stops running with its file unchanged (a library it loads
// gone, a mount made noexec) is remembered as passed, until a download it was handed fails:
// then the next ensure_ffmpeg runs it again, finds it failing and goes to replace it (the
// archive's server here is a closed port).
TEST_F(JobRunnerTest, AFailedDownloadThatHadTheConverterHasItCheckedAgain) {
  set_setting("folder", path_to_utf8(folder_));
  const testing::FakeYtDlp converter(core_.data_dir() / "ffmpeg", "ffmpeg");
  core_.app().manage(std::make_shared<FfmpegSource>(
      FfmpegSource{"https://127.0.0.1:9/ffmpeg.zip", std::string(64, '0'), std::nullopt, std::chrono::seconds(60), ""}));
  struct Env {
    Env() { testing::set_env("MARQEN_FAKE_FFMPEG_RUNS", "1"); }
    ~Env() {
      testing::set_env("MARQEN_FAKE_FFMPEG_RUNS", nullptr);
      testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", nullptr);
    }
  } env;
  const auto ensure = [&] { return call_command(core_.app(), "ensure_ffmpeg", Json::object()); };
  ASSERT_TRUE(ensure().ok);
  EXPECT_EQ(converter.converter_runs(), 1);

  testing::set_env("MARQEN_FAKE_FFMPEG_EXIT", "1");
  EXPECT_TRUE(ensure().ok);
  core_.ytdlp().plan({{"download", {{"stderr", {"ERROR: Postprocessing: Conversion failed!"}}, {"exit", 1}}}});
  const auto id = download("https://example.com/v/9", kTitle, "best");
  EXPECT_EQ(final_event(id)["status"], "failed");
  EXPECT_EQ(converter.converter_runs(), 1);

  const auto after = ensure();
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(converter.converter_runs(), 2);
  const auto progress = core_.host().events_named("ffmpeg-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().raw, R"({"downloaded":0,"total":null,"status":"downloading"})");
}

TEST_F(JobRunnerTest, ACancelledDownloadLeavesNoFileAndNoStandInRunning) {
  set_setting("folder", path_to_utf8(folder_));
  core_.ytdlp().plan({{"download", saving(kTitle, "vn7", {{"hang", true}})}});
  const auto id = download("https://example.com/v/7", kTitle);
  ASSERT_TRUE(core_.host().wait_for([&](const std::vector<testing::RecordedEvent>& events) {
    for (const auto& e : events)
      if (e.payload.value("id", "") == id && e.payload.value("speed", Json()).is_string()) return true;
    return false;
  }));
  const auto pids = core_.ytdlp().pids("download");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(testing::process_running(pids[0]));

  EXPECT_EQ(call_command(core_.app(), "cancel_download", {{"id", id}}).json, "null");
  const auto last = final_event(id);
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["title"], kTitle);
  EXPECT_EQ(row(id).status, 3);
  EXPECT_FALSE(fs::exists(folder_ / path_from_utf8(file_name(kTitle, "vn7"))));
  EXPECT_TRUE(tmp_empty());
  EXPECT_FALSE(testing::process_running(pids[0]));
  EXPECT_TRUE(core_.host().notifications().empty());
}

// What the runner reads of yt-dlp's output, printed in the program's own progress template.
TEST_F(JobRunnerTest, TheFirstProgressLineOfAJobIsAnEvent) {
  set_setting("folder", path_to_utf8(folder_));
  struct Case {
    std::vector<std::string> row;
    Json percent, speed, eta;
  };
  const std::vector<Case> cases = {
      {{"  45.2%", "2.10MiB/s", "00:15"}, 45.2, "2.10MiB/s", "00:15"},
      {{"12.5%", "NA", "NA"}, 12.5, nullptr, nullptr},
      {{"NA", "1.00KiB/s", "00:01"}, nullptr, nullptr, nullptr},  // no number: no event
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row[0]);
    const auto key = "p" + std::to_string(++n);
    core_.ytdlp().plan({{"download", saving("Clip", key, {{"progress", {c.row}}})}});
    const auto id = download("https://example.com/p/" + key, "Clip");
    EXPECT_EQ(final_event(id)["status"], "completed");
    // After "queued" and the "downloading" of the job's start.
    std::vector<Json> progress;
    const auto events = testing::job_events(core_.host(), id);
    for (std::size_t i = 2; i + 1 < events.size(); ++i) progress.push_back(events[i].payload);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].payload["status"], "downloading");
    if (c.percent.is_null()) {
      EXPECT_TRUE(progress.empty());
      continue;
    }
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["status"], "downloading");
    EXPECT_EQ(progress[0]["percent"], c.percent);
    EXPECT_EQ(progress[0]["speed"], c.speed);
    EXPECT_EQ(progress[0]["eta"], c.eta);
    EXPECT_EQ(progress[0]["title"], "Clip");
  }
}

TEST_F(JobRunnerTest, FailuresTakeTheirCodeAndTheTrimmedErrorText) {
  set_setting("folder", path_to_utf8(folder_));
  const std::string temp_404 =
      path_to_utf8(core_.data_dir() / "tmp" / "9c4af30b-32b7-415c-9ccc-823c0fe40495" / "clip.mp4.part");
  struct Case {
    Json behaviour;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {{{"stderr", {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found"}}, {"exit", 1}},
       "NOT_FOUND", "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found"},
      {{{"stderr", {"", "  ERROR: Private video. Sign in if you've been granted access  ", ""}}, {"exit", 1}},
       "PRIVATE", "ERROR: Private video. Sign in if you've been granted access"},
      {{{"exit", 3}}, "GENERIC", ""},
      {{{"stderr", {"ERROR: t\xe1\xba\xa3i {byte:ff} h\xe1\xbb\x8f"}}, {"exit", 1}}, "GENERIC",
       "ERROR: t\xe1\xba\xa3i \xef\xbf\xbd h\xe1\xbb\x8f"},
      {{{"stderr", {"ERROR: stopped"}}, {"die", true}}, "GENERIC", "ERROR: stopped"},
      // A job folder's id holds "404" inside a longer run of hex digits: not an HTTP status.
      {{{"stderr", {"ERROR: Unable to rename file: [Errno 13] Permission denied: '" + temp_404 + "'"}}, {"exit", 1}},
       "GENERIC", "ERROR: Unable to rename file: [Errno 13] Permission denied: '" + temp_404 + "'"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour.dump());
    core_.ytdlp().plan({{"download", c.behaviour}});
    const auto id = download("https://example.com/f/" + std::to_string(++n), kTitle);
    const auto last = final_event(id);
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["error_code"], c.code);
    const auto r = row(id);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.error_code, c.code);
    EXPECT_EQ(r.error_message, c.message);
    EXPECT_EQ(r.file_name, std::nullopt);
  }
  const auto notes = core_.host().notifications();
  ASSERT_EQ(notes.size(), cases.size());
  EXPECT_EQ(notes[0].body, "Tải thất bại: " + kTitle);
  EXPECT_TRUE(tmp_empty());
}

// A final path that is not UTF-8 is read with U+FFFD in place of the bad byte; no file has that
// name, so the size stays unknown.
TEST_F(JobRunnerTest, AFinalPathThatIsNotUtf8IsReplacedAndHasNoSize) {
  set_setting("folder", path_to_utf8(folder_));
  const std::string folder_text = path_to_utf8(folder_);
  core_.ytdlp().plan({{"download", {{"stdout", {"filepath:" + folder_text + "/b\xe1\xba\xa3n {byte:ff}.mp4  "}}}}});
  const auto id = download("https://example.com/u/1", kTitle);
  const auto last = final_event(id);
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["path"], folder_text + "/b\xe1\xba\xa3n \xef\xbf\xbd.mp4");
  EXPECT_EQ(last["file_name"], "b\xe1\xba\xa3n \xef\xbf\xbd.mp4");
  const auto r = row(id);
  EXPECT_EQ(r.file_name, "b\xe1\xba\xa3n \xef\xbf\xbd.mp4");
  EXPECT_EQ(r.size, std::nullopt);
}

// A row that a cancel has already finished is not finished again: a completed or failed outcome
// that comes after sends no event and no notification, and the row stays cancelled; the job's
// clean-up still runs.
TEST_F(JobRunnerTest, AnOutcomeAfterACancelLeavesTheCancelledRowAlone) {
  const std::vector<JobOutcome> outcomes = {
      {DownloadStatus::Completed, std::nullopt, std::nullopt, path_to_utf8(folder_ / "Clip [c1].mp4")},
      {DownloadStatus::Failed, std::string("NETWORK"), std::string("ERROR: timed out"), std::nullopt},
  };
  int n = 0;
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(static_cast<int>(outcome.status));
    DownloadJob job;
    job.id = "c" + std::to_string(++n);
    job.title = kTitle;
    job.url = "https://example.com/c/" + job.id;
    job.folder = folder_;
    job.selection = "b";
    {
      std::lock_guard lock(state_->db.mutex);
      testing::insert_row(state_->db.connection, {.id = job.id, .status = 0});
      const auto cancelled = cancel_pending_download(state_->db.connection, job.id);
      ASSERT_TRUE(cancelled && *cancelled);
    }
    {
      std::lock_guard lock(state_->jobs.active_keys_lock);
      state_->jobs.active_keys.emplace(job.url, job.selection);
    }
    fs::create_directories(job_temp_dir(*state_, job.id));

    record_outcome(core_.app(), *state_, job, outcome);
    EXPECT_TRUE(testing::job_events(core_.host(), job.id).empty());
    const auto r = row(job.id);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error_code, "CANCELLED");
    EXPECT_EQ(r.file_name, std::nullopt);
    EXPECT_FALSE(fs::exists(job_temp_dir(*state_, job.id)));
    std::lock_guard lock(state_->jobs.active_keys_lock);
    EXPECT_FALSE(state_->jobs.active_keys.contains({job.url, job.selection}));
  }
  EXPECT_TRUE(core_.host().notifications().empty());
}

// A download folder on another volume than the data folder (a second disk, a USB disk, a share):
// yt-dlp's move of a finished file from a temporary folder in the data folder would be a copy to
// the final name, which a full disk or a kill cuts short.
constexpr std::uint64_t kVolumeBytes = 4 * 1024 * 1024;

class OtherVolumeTest : public JobRunnerTest {
 protected:
  void SetUp() override {
    auto made = testing::SmallVolume::make(kVolumeBytes);
    if (!made) GTEST_SKIP() << made.error();
    volume_ = std::move(*made);
    JobRunnerTest::SetUp();
    other_ = volume_->root() / path_from_utf8("Phim của An");
    fs::create_directories(other_);
    set_setting("folder", path_to_utf8(other_));
  }

  // A file of `size` bytes.
  Json big(const std::string& id, std::size_t size, Json more = Json::object()) {
    Json b = saving(kTitle, id, std::move(more));
    b["file"]["size"] = size;
    return b;
  }
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(path_to_utf8(e.path().filename()));
    return names;
  }
  std::string temp_argument() const {
    const auto runs = core_.ytdlp().runs("download");
    if (runs.empty()) return {};
    for (const auto& a : runs.back())
      if (a.starts_with("temp:")) return a.substr(5);
    return {};
  }

  std::unique_ptr<testing::SmallVolume> volume_;
  fs::path other_;
};

// The copy that a kill cuts short never happens: the finished file takes its name by a rename on
// its own volume, and the partial files lived there, beside it, in a folder of the job's own.
TEST_F(OtherVolumeTest, TheFinishedFileTakesItsNameWhole) {
  constexpr std::size_t kSize = 1024 * 1024;
  core_.ytdlp().plan({{"download", big("ov1", kSize, {{"die_in_move", true}})}});
  const auto id = download("https://example.com/ov/1", kTitle);
  const auto last = final_event(id);
  EXPECT_EQ(last["status"], "completed");
  const std::string name = file_name(kTitle, "ov1");
  EXPECT_EQ(entries(other_), std::vector<std::string>{name});
  EXPECT_EQ(fs::file_size(other_ / path_from_utf8(name)), kSize);
  EXPECT_EQ(row(id).size, static_cast<std::int64_t>(kSize));
  EXPECT_EQ(temp_argument(), path_to_utf8(other_ / path_from_utf8(outside_temp_name(id))));
  EXPECT_TRUE(tmp_empty());
}

// A full disk ends the job as DISK_FULL with nothing of its own left in the folder; once there
// is room, a retry downloads the whole file instead of finding a cut one "already downloaded".
TEST_F(OtherVolumeTest, AFullDiskLeavesNothingAndARetryWithRoomBringsTheWholeFile) {
  constexpr std::size_t kSize = 1'046'846;
  volume_->leave_free(600 * 1024);
  core_.ytdlp().plan({{"download", big("ov2", kSize)}});
  const auto failed = download("https://example.com/ov/2", kTitle);
  const auto last = final_event(failed);
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["error_code"], "DISK_FULL");
  EXPECT_EQ(row(failed).status, 2);
  EXPECT_EQ(row(failed).error_code, "DISK_FULL");
  EXPECT_TRUE(entries(other_).empty());
  EXPECT_TRUE(tmp_empty());

  volume_->make_room();
  auto retried = call_command(core_.app(), "retry_download", {{"id", failed}});
  ASSERT_TRUE(retried.ok) << retried.json;
  const auto id = retried.value().get<std::string>();
  EXPECT_EQ(final_event(id)["status"], "completed");
  const std::string name = file_name(kTitle, "ov2");
  EXPECT_EQ(entries(other_), std::vector<std::string>{name});
  EXPECT_EQ(fs::file_size(other_ / path_from_utf8(name)), kSize);
  EXPECT_EQ(row(id).size, static_cast<std::int64_t>(kSize));
  const auto notes = core_.host().notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].body, "Tải thất bại: " + kTitle);
  EXPECT_EQ(notes[1].body, "Tải xong: " + name);
}

// A file downloaded before, there under the final name, is still "already downloaded" and never
// touched, from a folder on another volume as from one on the data folder's.
TEST_F(OtherVolumeTest, AFileThatWasThereBeforeIsTakenAsItIs) {
  const std::string name = file_name(kTitle, "ov3");
  std::ofstream(other_ / path_from_utf8(name), std::ios::binary) << "downloaded last year";
  core_.ytdlp().plan({{"download", big("ov3", 64 * 1024)}});
  const auto id = download("https://example.com/ov/3", kTitle);
  EXPECT_EQ(final_event(id)["status"], "completed");
  EXPECT_EQ(entries(other_), std::vector<std::string>{name});
  EXPECT_EQ(testing::read_file_bytes(other_ / path_from_utf8(name)), "downloaded last year");
}

// The data folder's volume (on Windows "C:", which users often run nearly full) filled by a job:
// with the download folder on it too, the partial files stay beside the database, and they must
// not keep the job's final row from being written. With the download folder elsewhere, they go
// there and leave the data folder's volume alone.
TEST(DataVolumeTest, AJobThatFillsTheDataFoldersVolumeEndsAsFailed) {
  auto volume = testing::SmallVolume::make(kVolumeBytes);
  if (!volume) GTEST_SKIP() << volume.error();
  testing::TempDir home;
  testing::CoreApp core(home.path(), (*volume)->root());
  ASSERT_TRUE(core.setup().has_value());
  core.app().runtime().wait_idle();
  auto& state = core.state();
  struct Case {
    fs::path folder;
    std::string status;
  };
  const std::vector<Case> cases = {{(*volume)->root() / path_from_utf8("Tải về"), "failed"},
                                   {home.path() / path_from_utf8("Tải về"), "completed"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(path_display(c.folder));
    fs::create_directories(c.folder);
    testing::store_setting(state, "folder", path_to_utf8(c.folder));
    const std::string key = "dv" + std::to_string(++n);
    const Json file = {{"title", kTitle}, {"id", key}, {"ext", "mp4"}, {"size", 2 * kVolumeBytes}};
    core.ytdlp().plan({{"download", {{"file", file}}}});
    const Json request = {{"url", "https://example.com/dv/" + key}, {"title", kTitle}, {"selection", "b"}};
    auto reply = call_command(core.app(), "download_video", {{"request", request}});
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto id = reply.value().get<std::string>();
    ASSERT_TRUE(testing::wait_final_event(core.host(), id));
    core.app().runtime().wait_idle();
    const auto events = testing::job_events(core.host(), id);
    EXPECT_EQ(events.back().payload["status"], c.status);
    const auto r = testing::history_row(state, id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(call_command(core.app(), "list_active_jobs").json, "[]");
    EXPECT_TRUE(fs::is_empty(core.data_dir() / "tmp"));
    if (c.status == "completed") {
      EXPECT_EQ(r->status, 1);
      EXPECT_EQ(r->size, static_cast<std::int64_t>(2 * kVolumeBytes));
      continue;
    }
    EXPECT_EQ(events.back().payload["error_code"], "DISK_FULL");
    EXPECT_EQ(r->status, 2);
    EXPECT_EQ(r->error_code, "DISK_FULL");
    const auto notes = core.host().notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, "Tải thất bại: " + kTitle);
    EXPECT_TRUE(fs::is_empty(c.folder));
  }
}

}  // namespace
}  // namespace marqen::downloads
