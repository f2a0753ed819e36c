/*
 * Exercises the command dispatcher through test helpers that send a named command with JSON or raw
 * arguments and capture whether it was handled, whether a reply arrived, whether it succeeded and
 * its JSON. The free-standing tests use a bare test app whose setup hook has not run, so commands
 * that read state must fail while those needing no state still answer. CommandsTest runs the core
 * setup for each test and writes rows straight into the downloads table, then checks
 * delete_download, clear_history and list_active_jobs against both the database and the files on
 * disk. PickerTest drives the folder and cookie-file pickers through a scripted host, including
 * one that blocks until the test answers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/dispatch.hpp"
#include "marqen/build_config.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "support/system.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::CoreApp;
using testing::Row;

// Commands that read the managed state; before setup each must fail with the same
// state-not-managed text, differing only in the command name.
const std::vector<std::string> kStateCommands = {
    "get_settings",    "set_settings",   "accept_tos",      "list_downloads",  "delete_download",
    "clear_history",   "list_active_jobs", "open_file",     "open_dir"};
// Download commands; before setup they are only checked to be handled, replied to and failed, not
// for a particular message.
const std::vector<std::string> kDownloadCommands = {"get_video_info", "download_video", "cancel_download",
                                                    "retry_download", "download_batch", "cancel_batch",
                                                    "ensure_ffmpeg"};

TEST(DispatchTest, NamesThatAreNotCommandsAreLeftToTheShell) {
  auto test = testing::make_test_app();
  // Matching is exact: a change of case, a leading or trailing space, another spelling, an empty
  // name, a plugin-style name and a prefix of a real command all fall through unhandled, with no
  // reply sent.
  for (const std::string name : {"Get_settings", "get_settings ", " get_settings", "", "getSettings",
                                 "plugin:window|minimize", "list_download"}) {
    auto reply = call_command(test.app, name);
    EXPECT_FALSE(reply.handled) << name;
    EXPECT_FALSE(reply.replied) << name;
  }
}

TEST(DispatchTest, CommandsThatReadTheStateAreRefusedBeforeTheSetupHook) {
  auto test = testing::make_test_app();
  for (const auto& name : kStateCommands) {
    // No arguments at all: "state" is read first, so its error comes before any key's.
    auto reply = call_command(test.app, name);
    EXPECT_TRUE(reply.handled);
    EXPECT_FALSE(reply.ok);
    // The error names the field `state` and the command, so one expected string built from each
    // name covers the whole list.
    EXPECT_EQ(reply.error_text(), "state not managed for field `state` on command `" + name +
                                      "`; the state is registered by the setup hook");
  }
  for (const auto& name : kDownloadCommands) {
    auto reply = call_command(test.app, name);
    EXPECT_TRUE(reply.handled) << name;
    EXPECT_TRUE(reply.replied) << name;
    EXPECT_FALSE(reply.ok) << name;
  }
  // These read no state.
  test.host->next_pick = std::optional<fs::path>{};
  // The host was scripted with an empty optional, meaning the dialog was cancelled, and both
  // pickers turn that into JSON null.
  EXPECT_EQ(call_command(test.app, "pick_download_folder").json, "null");
  EXPECT_EQ(call_command(test.app, "pick_cookies_file").json, "null");
  // open_external_url also runs without state; here it is given exactly the build's site prefix as
  // its URL and succeeds.
  EXPECT_TRUE(call_command(test.app, "open_external_url", {{"url", std::string(build::kSitePrefix)}}).ok);
  // Waits for work that the calls above started in the background, so none of it is still running
  // when the app goes out of scope.
  test.app.runtime().wait_idle();
}

TEST(DispatchTest, ARawPayloadFailsEveryKeyedArgument) {
  CoreApp core;
  ASSERT_TRUE(core.setup().has_value());
  // Raw bytes in place of a JSON object: every keyed argument then reports that no value for its
  // key was found.
  const shell::InvokeBody raw = std::vector<std::uint8_t>{1, 2, 3};
  auto reply = testing::call_command_body(core.app(), "delete_download", raw);
  EXPECT_EQ(reply.error_text(), "invalid args `id` for command `delete_download`: expected a value for key `id`");
  reply = testing::call_command_body(core.app(), "list_downloads", raw);
  EXPECT_EQ(reply.error_text(), "invalid args `query` for command `list_downloads`: expected a value for key `query`");
  // A command without keys does not look at the payload.
  EXPECT_TRUE(testing::call_command_body(core.app(), "list_active_jobs", raw).ok);
}

// Fixture holding a fully set-up core app and a media folder under its root; the helpers read and
// write the downloads table directly, so a test can place rows in any status.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion in SetUp stops the test here if setup fails, before any helper touches the
    // state.
    ASSERT_TRUE(core.setup().has_value());
    folder = core.root() / "media";
    fs::create_directories(folder);
  }
  db::Connection& db() { return core.state().db.connection; }
  bool row_exists(const std::string& id) {
    // The id is pasted into the SQL text, so the tests keep to plain ids without quotes; the count
    // is compared as text.
    return testing::query_text(db(), "SELECT count(*) FROM downloads WHERE id='" + id + "'") == "1";
  }
  testing::CallReply remove(const std::string& id, bool remove_file) {
    // removeFile is the camelCase key the command reads; DeleteDownloadArguments shows that other
    // spellings are refused.
    return call_command(core.app(), "delete_download", {{"id", id}, {"removeFile", remove_file}});
  }
  // Writes a small file into the media folder and returns its path; the name goes through
  // path_from_utf8 so non-ASCII names are converted from UTF-8.
  fs::path file(const std::string& name) {
    std::ofstream(folder / path_from_utf8(name)) << "media";
    return folder / path_from_utf8(name);
  }

  CoreApp core;
  fs::path folder;
};

TEST_F(CommandsTest, DeleteDownloadRefusesMissingAndActiveRows) {
  // An id with no row fails with a text error rather than a code.
  EXPECT_EQ(remove("nope", true).error_text(), "Không tìm thấy lượt tải đang chạy.");
  const auto f = file("active.mp4");
  // Statuses 0 and 5 are the ones list_active_jobs reports as downloading and queued; deleting
  // such a row is refused with DOWNLOAD_ACTIVE as the JSON reply, and neither the row nor the file
  // is touched.
  for (int status : {0, 5}) {
    const std::string id = "active" + std::to_string(status);
    testing::insert_row(db(), Row{.id = id, .status = status, .path = path_to_utf8(folder), .file_name = "active.mp4"});
    auto reply = remove(id, true);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "\"DOWNLOAD_ACTIVE\"");
    EXPECT_TRUE(row_exists(id));
    EXPECT_TRUE(fs::exists(f));
  }
}

TEST_F(CommandsTest, DeleteDownloadRemovesTheRowAndTheFileWhenAsked) {
  const auto kept = file("kept.mp4");
  const auto removed = file("removed.mp4");
  testing::insert_row(db(), Row{.id = "keep-file", .status = 1, .path = path_to_utf8(folder), .file_name = "kept.mp4"});
  testing::insert_row(db(), Row{.id = "with-file", .status = 2, .path = path_to_utf8(folder), .file_name = "removed.mp4"});
  // gone.mp4 was never written, so a file that is already missing does not stop the row from being
  // deleted.
  testing::insert_row(db(), Row{.id = "user-deleted", .status = 1, .path = path_to_utf8(folder), .file_name = "gone.mp4"});
  // Rows lacking a path or a file name have no file to remove, so only the row goes even with
  // removeFile set.
  testing::insert_row(db(), Row{.id = "no-path", .status = 3, .file_name = "kept.mp4"});
  testing::insert_row(db(), Row{.id = "no-name", .status = 4, .path = path_to_utf8(folder)});

  EXPECT_EQ(remove("keep-file", false).json, "null");
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(remove("with-file", true).json, "null");
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_EQ(remove("user-deleted", true).json, "null");
  EXPECT_EQ(remove("no-path", true).json, "null");
  EXPECT_EQ(remove("no-name", true).json, "null");
  // kept.mp4 survives because keep-file passed false and no-path had no folder, and the folder
  // itself stays even for the no-name row that names only the folder.
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(folder));
  for (const char* id : {"keep-file", "with-file", "user-deleted", "no-path", "no-name"}) EXPECT_FALSE(row_exists(id)) << id;
}

// Three ways out of the folder are each refused before anything is deleted: a symlink inside the
// folder to a file outside it, a ../ name and an absolute name; in each case the row stays too.
TEST_F(CommandsTest, DeleteDownloadNeverRemovesAFileOutsideItsFolder) {
  const auto outside = core.root() / "outside.mp4";
  std::ofstream(outside) << "precious";
  fs::create_symlink(outside, folder / "link.mp4");
  testing::insert_row(db(), Row{.id = "link", .path = path_to_utf8(folder), .file_name = "link.mp4"});
  testing::insert_row(db(), Row{.id = "climb", .path = path_to_utf8(folder), .file_name = "../outside.mp4"});
  testing::insert_row(db(), Row{.id = "absolute", .path = path_to_utf8(folder), .file_name = path_to_utf8(outside)});
  for (const char* id : {"link", "climb", "absolute"}) {
    auto reply = remove(id, true);
    EXPECT_EQ(reply.error_text(), "Đường dẫn nằm ngoài thư mục tải được phép.") << id;
    EXPECT_TRUE(row_exists(id)) << id;
  }
  EXPECT_TRUE(fs::exists(outside));
  // The link itself is also left, so a refused delete removes neither the link nor its target.
  EXPECT_TRUE(fs::is_symlink(folder / "link.mp4"));
  // Without removeFile the row goes and nothing on disk is touched.
  EXPECT_EQ(remove("climb", false).json, "null");
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(CommandsTest, DeleteDownloadKeepsTheRowWhenTheFileCannotBeRemoved) {
  fs::create_directories(folder / "a-folder" / "inside");
  // A directory where the file should be makes the file removal fail; the system error text is
  // passed through and, because the file step failed, the row is kept.
  testing::insert_row(db(), Row{.id = "dir", .path = path_to_utf8(folder), .file_name = "a-folder"});
  auto reply = remove("dir", true);
  EXPECT_EQ(reply.error_text(), "Không thể mở đường dẫn: Is a directory (os error 21)");
  EXPECT_TRUE(row_exists("dir"));
  EXPECT_TRUE(fs::exists(folder / "a-folder" / "inside"));
}

TEST_F(CommandsTest, DeleteDownloadReportsAFailedDeleteAfterRemovingTheFile) {
  const auto f = file("f.mp4");
  testing::insert_row(db(), Row{.id = "x", .path = path_to_utf8(folder), .file_name = "f.mp4"});
  // A trigger that aborts every DELETE on downloads makes the row removal fail; the file is gone
  // by then, showing the file is removed first and the row second, and the storage error carries
  // the trigger's message.
  ASSERT_TRUE(db().execute("CREATE TRIGGER keep BEFORE DELETE ON downloads BEGIN SELECT RAISE(ABORT,'kept'); END"));
  EXPECT_EQ(remove("x", true).error_text(), "Lỗi lưu trữ cục bộ: kept");
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(row_exists("x"));
}

TEST_F(CommandsTest, DeleteDownloadArguments) {
  testing::insert_row(db(), Row{.id = "x"});
  // Each case leaves the row in place: a missing key, the snake_case spelling, a string in place
  // of a boolean, a missing id, and a number in place of a string id; each error names the
  // camelCase key it failed on.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"id", "x"}}, "invalid args `removeFile` for command `delete_download`: command delete_download missing required key removeFile"},
      {{{"id", "x"}, {"remove_file", true}}, "invalid args `removeFile` for command `delete_download`: command delete_download missing required key removeFile"},
      {{{"id", "x"}, {"removeFile", "true"}}, "invalid args `removeFile` for command `delete_download`: invalid type: string \"true\", expected a boolean"},
      {{{"removeFile", true}}, "invalid args `id` for command `delete_download`: command delete_download missing required key id"},
      {{{"id", 7}, {"removeFile", true}}, "invalid args `id` for command `delete_download`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(call_command(core.app(), "delete_download", args).error_text(), text);
    EXPECT_TRUE(row_exists("x"));
  }
}

TEST_F(CommandsTest, ClearHistoryKeepsActiveRowsAndEveryFile) {
  const auto f = file("done.mp4");
  // Six rows with statuses 0 to 5, all pointing at one file: only the active statuses 0 and 5
  // survive, and the shared file stays on disk.
  for (int status = 0; status <= 5; ++status)
    testing::insert_row(db(), Row{.id = "s" + std::to_string(status), .status = status, .path = path_to_utf8(folder),
                                  .file_name = "done.mp4"});
  EXPECT_EQ(call_command(core.app(), "clear_history").json, "null");
  // group_concat over ids sorted in a subquery gives a fixed order to compare against.
  EXPECT_EQ(testing::query_text(db(), "SELECT group_concat(id) FROM (SELECT id FROM downloads ORDER BY id)"), "s0,s5");
  EXPECT_TRUE(fs::exists(f));
}

TEST_F(CommandsTest, ListActiveJobs) {
  // With no rows the reply is an empty JSON array, not null.
  EXPECT_EQ(call_command(core.app(), "list_active_jobs").json, "[]");
  testing::insert_row(db(), Row{.id = "run", .name = "Running", .status = 0,
                                .created_at = "2024-01-02T00:00:00+00:00", .path = "/d", .file_name = "r.mp4",
                                .thumbnail = "https://t/r.jpg"});
  testing::insert_row(db(), Row{.id = "queue", .name = "Queued", .status = 5,
                                .created_at = "2024-01-03T00:00:00+00:00", .error_code = "X"});
  testing::insert_row(db(), Row{.id = "done", .status = 1, .created_at = "2024-01-04T00:00:00+00:00"});
  auto reply = call_command(core.app(), "list_active_jobs");
  ASSERT_TRUE(reply.ok);
  // The queued row comes first although the running row has the earlier created_at, so newer rows
  // come first. Statuses 5 and 0 are written as queued and downloading, and status 1 is left out.
  // file_name and path are written as null when missing, while error_code and thumbnail are left
  // out entirely.
  EXPECT_EQ(reply.json,
            "[{\"id\":\"queue\",\"percent\":0.0,\"status\":\"queued\",\"speed\":null,\"eta\":null,\"file_name\":null,"
            "\"path\":null,\"error_code\":\"X\",\"title\":\"Queued\"},"
            "{\"id\":\"run\",\"percent\":0.0,\"status\":\"downloading\",\"speed\":null,\"eta\":null,"
            "\"file_name\":\"r.mp4\",\"path\":\"/d\",\"title\":\"Running\",\"thumbnail\":\"https://t/r.jpg\"}]");
}

TEST_F(CommandsTest, ListActiveJobsLooksAtTheNewest500RowsOnly) {
  // One active row far older than the 500 finished rows below; it is not reported, so the listing
  // looks only at the newest 500 rows by created_at before filtering on status.
  testing::insert_row(db(), Row{.id = "old-active", .status = 0, .created_at = "2000-01-01T00:00:00+00:00"});
  // One transaction around the 500 inserts avoids a separate commit for each row.
  ASSERT_TRUE(db().execute("BEGIN"));
  for (int i = 0; i < 500; ++i)
    testing::insert_row(db(), Row{.id = "done" + std::to_string(i), .status = 1,
                                  .created_at = "2024-01-01T00:00:00." + std::to_string(100 + i) + "+00:00"});
  ASSERT_TRUE(db().execute("COMMIT"));
  EXPECT_EQ(call_command(core.app(), "list_active_jobs").json, "[]");
}

// A host whose folder dialog answers only when the test lets it.
class WaitingHost : public testing::RecordingHost {
 public:
  // Runs on whichever thread the dispatcher picks for the dialog: it reports that thread's id,
  // then blocks until the test sets answer. Each promise can be set only once, so one host serves
  // one pick.
  shell::PickResult pick_folder(const std::optional<fs::path>&) override {
    asked.set_value(std::this_thread::get_id());
    return answer.get_future().get();
  }
  std::promise<std::thread::id> asked;
  std::promise<shell::PickResult> answer;
};

TEST(PickerTest, TheFolderPickerWaitsOffTheCallingThread) {
  auto host = std::make_shared<WaitingHost>();
  auto app = shell::AppHandle::create(host, {"com.marqen.desktop", "Marqen", "0.1.1"});
  std::promise<std::string> replied;
  // The responder fulfils a promise, letting the test wait for the reply that comes from the
  // dialog thread.
  shell::Invoke call{"pick_download_folder", Json::object(),
                     shell::Responder([&](bool, std::string json) { replied.set_value(json); }), app};
  ASSERT_TRUE(dispatch_command(call));  // returns while the dialog is still open
  // Waiting on asked proves the dialog has started. Had it run on this thread, dispatch_command
  // would have blocked forever on the unset answer.
  const auto dialog_thread = host->asked.get_future().get();
  EXPECT_TRUE(dialog_thread != std::this_thread::get_id());
  host->answer.set_value(std::optional<fs::path>(path_from_utf8("/home/user/Tải về/Phim")));
  // The chosen folder comes back as a JSON string with its non-ASCII letters kept as UTF-8.
  EXPECT_EQ(replied.get_future().get(), "\"/home/user/Tải về/Phim\"");
  app.runtime().wait_idle();
}

TEST(PickerTest, Replies) {
  testing::TempDir dir;
  const auto good = dir.path() / "cookies.txt";
  // Only the first file starts with the cookie-file header line that pick_cookies_file checks for;
  // the second is plain text and is refused.
  std::ofstream(good) << "# Netscape HTTP Cookie File\n";
  const auto bad = dir.path() / "plain.txt";
  std::ofstream(bad) << "nothing here\n";
  struct Case {
    std::string command;
    shell::PickResult pick;
    bool ok;
    std::string json;
  };
  // A path that is not valid Unicode is returned with the replacement character in place of the
  // bad bytes rather than failing. A host error is wrapped with the folder picker's path message
  // or the cookie picker's invalid-cookies message, and the reply then fails.
  const std::vector<Case> cases = {
      {"pick_download_folder", std::optional<fs::path>{}, true, "null"},
      {"pick_download_folder", std::optional<fs::path>(path_from_utf8("/x/Đĩa")), true, "\"/x/Đĩa\""},
      {"pick_download_folder", std::optional<fs::path>(testing::path_not_unicode("/x/")), true, "\"/x/\xef\xbf\xbd\""},
      {"pick_download_folder", std::unexpected(shell::ShellError{"no display"}), false,
       "\"Không thể mở đường dẫn: no display\""},
      {"pick_cookies_file", std::optional<fs::path>{}, true, "null"},
      {"pick_cookies_file", std::optional<fs::path>(good), true, json_quote(path_to_utf8(good))},
      {"pick_cookies_file", std::optional<fs::path>(bad), false,
       "\"Tệp cookies không hợp lệ: Tệp phải ở định dạng Netscape và có dòng tiêu đề hợp lệ.\""},
      {"pick_cookies_file", std::unexpected(shell::ShellError{"no display"}), false,
       "\"Tệp cookies không hợp lệ: no display\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.json);
    // A fresh app for each case keeps each scripted pick and its recorded calls apart.
    auto test = testing::make_test_app();
    test.host->next_pick = c.pick;
    auto reply = call_command(test.app, c.command);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.json);
    test.app.runtime().wait_idle();
  }
  // The settings page's folder picker names no start folder.
  auto folder_test = testing::make_test_app();
  call_command(folder_test.app, "pick_download_folder");
  // folder_picks records the start folder given to each dialog; a single nullopt means exactly one
  // dialog was opened with no start folder.
  EXPECT_EQ(folder_test.host->folder_picks(), std::vector<std::optional<fs::path>>{std::nullopt});
  folder_test.app.runtime().wait_idle();

  auto test = testing::make_test_app();
  call_command(test.app, "pick_cookies_file");
  // file_picks records each dialog's filter list: one dialog with one filter, matching .txt and
  // .cookies.
  const auto picks = test.host->file_picks();
  ASSERT_EQ(picks.size(), 1u);
  ASSERT_EQ(picks[0].size(), 1u);
  EXPECT_EQ(picks[0][0].name, "Cookies Netscape");
  EXPECT_EQ(picks[0][0].extensions, (std::vector<std::string>{"txt", "cookies"}));
  test.app.runtime().wait_idle();
}

}  // namespace
}  // namespace marqen
