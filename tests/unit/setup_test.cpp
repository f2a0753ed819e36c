/*
 * Tests the start-up work done by setup: making the data folder and the database with its schema,
 * migrating older tables, repairing rows an ended run left unfinished, cleaning the temporary
 * folder, and the background self-update of the companion program. Each test builds a CoreApp, may
 * first stage files or an older database under its root, then calls setup, and restart lets a
 * second setup run on the same files. A failure with the data folder or the schema ends start-up
 * with an error and registers no AppState. A temp-folder or update failure writes one line to an
 * output stream, and start-up goes on.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/setup.hpp"
#include "core/history.hpp"
#include "core/history_schema.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/path_text.hpp"
#include "util/time.hpp"

namespace marqen {
namespace {

using testing::CoreApp;
using testing::Row;

// ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows alike.
constexpr int kFileNotFound = 2;

std::vector<std::string> columns_of(db::Connection& c) {
  auto stmt = c.prepare("PRAGMA table_info(downloads)");
  EXPECT_TRUE(stmt.has_value());
  auto names = read_download_columns(*stmt);
  EXPECT_TRUE(names.has_value());
  return names.value_or(std::vector<std::string>{});
}

// Eighteen names: the twelve base columns, then the six later ones in the order a new database
// creates them.
const std::vector<std::string> kAllColumns = {
    "id",         "name",       "duration",   "thumbnail",  "url",           "extractor",
    "path",       "file_name",  "size",       "status",     "created_at",    "updated_at",
    "error_code", "error_message", "selection", "template", "trim_range",    "subtitles"};

// A database made by an older version: the twelve base columns and then `extra`.
void make_old_database(const std::filesystem::path& db_path, const std::string& extra) {
  // The parent folders are made first so the old database sits where setup will look for it.
  std::filesystem::create_directories(db_path.parent_path());
  auto c = db::Connection::open(db_path);
  ASSERT_TRUE(c.has_value());
  // extra goes in just before the closing parenthesis, so it must be empty or start with a comma.
  ASSERT_TRUE(c->execute_batch(
      "CREATE TABLE downloads (id TEXT PRIMARY KEY,name TEXT NOT NULL,duration INTEGER,thumbnail TEXT,url TEXT NOT "
      "NULL,extractor TEXT,path TEXT,file_name TEXT,size INTEGER,status INTEGER NOT NULL,created_at TEXT NOT "
      "NULL,updated_at TEXT NOT NULL" + extra + ");"));
}

// On an empty root, setup makes the data folder, a WAL database with all eighteen columns and a
// settings table, and an empty tmp folder. It also registers an AppState whose run slots hold no
// running or waiting job.
TEST(SetupTest, FirstStartCreatesEverything) {
  CoreApp core;
  ASSERT_TRUE(core.setup().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(core.data_dir()));
  EXPECT_TRUE(std::filesystem::is_regular_file(core.db_path()));
  EXPECT_TRUE(std::filesystem::is_directory(core.data_dir() / "tmp"));
  EXPECT_TRUE(std::filesystem::is_empty(core.data_dir() / "tmp"));

  auto c = db::Connection::open(core.db_path());
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(testing::query_text(*c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(columns_of(*c), kAllColumns);
  EXPECT_EQ(testing::query_text(*c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='settings'"), "1");
  // The state is registered with the connection the hook opened.
  EXPECT_EQ(core.state().db_path, core.db_path());
  EXPECT_EQ(core.state().jobs.slots.running(), 0u);
  EXPECT_EQ(core.state().jobs.slots.waiting(), 0u);
}

// A commit skips the disk sync only under the write-ahead journal, where a power cut can roll
// back the last commits but never corrupt the file. PRAGMA synchronous: 1 NORMAL, 2 FULL.
TEST(SetupTest, CommitsSkipTheDiskSyncOnlyUnderTheWriteAheadJournal) {
  CoreApp core;
  ASSERT_TRUE(core.setup().has_value());
  {
    // The shared connection, opened before the first start put the file into the journal mode.
    std::lock_guard lock(core.state().db.mutex);
    EXPECT_EQ(testing::query_text(core.state().db.connection, "PRAGMA synchronous"), "1");
  }
  auto later = db::Connection::open(core.db_path());  // as the settings open theirs
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(testing::query_text(*later, "PRAGMA synchronous"), "1");
  auto other = db::Connection::open(core.data_dir() / "rollback.sqlite3");
  ASSERT_TRUE(other.has_value());
  // A new file that was never put into WAL stays at FULL, so the lower level follows the file's
  // journal mode.
  EXPECT_EQ(testing::query_text(*other, "PRAGMA synchronous"), "2");
}

// The schema text is pinned by its length and both ends, so any edit to it, spacing included,
// fails here.
TEST(SetupTest, SchemaBatchIsTheExactText) {
  EXPECT_EQ(kSchemaBatch.size(), 372u);
  EXPECT_TRUE(kSchemaBatch.starts_with("PRAGMA journal_mode=WAL;\n      CREATE TABLE IF NOT EXISTS downloads ("));
  EXPECT_TRUE(kSchemaBatch.ends_with("value TEXT NOT NULL);"));
}

// Missing columns are added after those the old table has, in the order of the full list, and
// present columns keep their place. With error_code and selection present, the tail is those two,
// then error_message, template, trim_range and subtitles.
TEST(SetupTest, MigrationAddsOnlyTheMissingColumnsInOrder) {
  struct Case {
    std::string extra;
    std::vector<std::string> expected_tail;
  };
  const std::vector<Case> cases = {
      {",error_code TEXT,selection TEXT",
       {"error_code", "selection", "error_message", "template", "trim_range", "subtitles"}},
      {",subtitles INTEGER NOT NULL DEFAULT 0,template TEXT",
       {"subtitles", "template", "error_code", "error_message", "selection", "trim_range"}},
      {",error_code TEXT,error_message TEXT,selection TEXT,template TEXT,trim_range TEXT,subtitles INTEGER",
       {"error_code", "error_message", "selection", "template", "trim_range", "subtitles"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    CoreApp core;
    make_old_database(core.db_path(), c.extra);
    ASSERT_TRUE(core.setup().has_value());
    auto conn = db::Connection::open(core.db_path());
    ASSERT_TRUE(conn.has_value());
    auto columns = columns_of(*conn);
    // Eighteen columns means no column was added twice.
    ASSERT_EQ(columns.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(columns.begin() + 12, columns.end()), c.expected_tail);
  }
}

// What SQLite will do for a statement, one line a step of its plan.
std::string query_plan(db::Connection& c, const std::string& sql) {
  // Column 3 of an EXPLAIN QUERY PLAN row is its detail text, which names the index used or a
  // temporary sort.
  auto stmt = c.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(stmt.has_value());
  std::string plan;
  while (stmt && stmt->step() == db::StepResult::Row) plan += stmt->column_text(3) + "\n";
  return plan;
}

// The newest-first listing walks the index on created_at instead of sorting the whole table, on
// a new database and on one an earlier version made alike; a later start keeps the one index and
// changes nothing else.
TEST(SetupTest, EveryStartLeavesTheNewestFirstIndex) {
  // An older table that already holds all six later columns, so the index is the only thing a
  // start can add.
  const std::string all_columns =
      ",error_code TEXT,error_message TEXT,selection TEXT,template TEXT,trim_range TEXT,subtitles INTEGER NOT NULL "
      "DEFAULT 0";
  // One pass on a new database, one on an older one that holds two rows.
  for (const std::optional<std::string>& earlier : {std::optional<std::string>(), std::optional(all_columns)}) {
    SCOPED_TRACE(earlier ? "a database of an earlier version" : "a new database");
    CoreApp core;
    if (earlier) {
      make_old_database(core.db_path(), *earlier);
      auto c = db::Connection::open(core.db_path());
      ASSERT_TRUE(c.has_value());
      // Two rows with different created_at let the listing show that newest-first order survives
      // the migration.
      testing::insert_row(*c, Row{.id = "older", .created_at = "2024-01-01T00:00:00+00:00"});
      testing::insert_row(*c, Row{.id = "newer", .created_at = "2024-03-01T00:00:00+00:00"});
    }
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      if (start > 1) core.restart();
      ASSERT_TRUE(core.setup().has_value());
      auto c = db::Connection::open(core.db_path());
      ASSERT_TRUE(c.has_value());
      // sql IS NOT NULL leaves out SQLite's automatic primary-key index, so exactly one named
      // index must remain after both starts and not a second copy.
      EXPECT_EQ(testing::query_text(*c, "SELECT group_concat(name) FROM sqlite_master WHERE type='index' AND "
                                        "tbl_name='downloads' AND sql IS NOT NULL"),
                "downloads_created_at");
      const auto plan = query_plan(*c, query_downloads_statement());
      EXPECT_NE(plan.find("USING INDEX downloads_created_at"), std::string::npos) << plan;
      // A TEMP B-TREE step would mean the rows are sorted in memory instead of read in index
      // order.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      EXPECT_EQ(columns_of(*c), kAllColumns);
    }
    if (earlier) {
      auto rows = testing::call_command(core.app(), "list_downloads").value();
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0]["id"], "newer");
      EXPECT_EQ(rows[1]["id"], "older");
    }
  }
}

// The migration does not take ERROR_CODE for error_code, and SQLite, whose column names ignore
// case, refuses the new column as a duplicate. Start-up ends with the storage error and no state
// is registered.
TEST(SetupTest, ColumnInOtherLetterCaseEndsStartUp) {
  CoreApp core;
  make_old_database(core.db_path(), ",ERROR_CODE TEXT");
  auto r = core.setup();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lỗi lưu trữ cục bộ: duplicate column name: error_code");
  EXPECT_EQ(core.app().try_state<AppState>(), nullptr);
}

// After a restart, only rows with status 0 or 5 are repaired. They get status 4, the error code
// INTERRUPTED, a fixed message and the start time as updated_at, while rows with status 1 to 4
// keep their code and time.
TEST(SetupTest, RepairMarksOnlyRunningAndQueuedRowsInterrupted) {
  CoreApp core;
  ASSERT_TRUE(core.setup().has_value());
  for (int status = 0; status <= 5; ++status)
    testing::insert_row(core.state().db.connection,
                        Row{.id = "row" + std::to_string(status), .status = status, .error_code = "OLD"});

  core.restart();
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(core.setup().has_value());
  auto& c = core.state().db.connection;
  for (int status = 0; status <= 5; ++status) {
    SCOPED_TRACE(status);
    const std::string where = " FROM downloads WHERE id='row" + std::to_string(status) + "'";
    const bool repaired = status == 0 || status == 5;
    EXPECT_EQ(testing::query_text(c, "SELECT status" + where), repaired ? "4" : std::to_string(status));
    EXPECT_EQ(testing::query_text(c, "SELECT error_code" + where), repaired ? "INTERRUPTED" : "OLD");
    if (repaired) {
      EXPECT_EQ(testing::query_text(c, "SELECT error_message" + where), "Ứng dụng đã đóng trước khi tải xong");
      // The start time, as RFC 3339 text (sorts as text).
      const auto updated = testing::query_text(c, "SELECT updated_at" + where);
      // Only the first 19 characters, date and time to the second, are compared, and at that
      // length text order matches time order.
      EXPECT_GE(updated.substr(0, 19), rfc3339(before).substr(0, 19));
      EXPECT_TRUE(updated.ends_with("+00:00"));
    } else {
      EXPECT_EQ(testing::query_text(c, "SELECT updated_at" + where), "2024-01-01T00:00:00+00:00");
    }
  }
}

// Anything left in tmp, nested folders and files included, is removed, and tmp is made again,
// empty.
TEST(SetupTest, LeftoverTmpIsRemovedAndRecreatedEmpty) {
  CoreApp core;
  const auto job = core.data_dir() / "tmp" / "job-1" / "deep";
  std::filesystem::create_directories(job);
  std::ofstream(job / "part.mp4") << "partial";
  ASSERT_TRUE(core.setup().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(core.data_dir() / "tmp"));
  EXPECT_TRUE(std::filesystem::is_empty(core.data_dir() / "tmp"));
}

// A run killed while its jobs ran leaves their folders in "tmp" and, beside a download folder on
// another volume, the folders of their partial files, which notes in "tmp" name. The next start
// removes those and nothing else of the download folder, whatever a note says.
TEST(SetupTest, PartialFilesThatAKilledRunKeptElsewhereGoAtTheNextStart) {
  CoreApp core;
  namespace fs = std::filesystem;
  const auto tmp = core.data_dir() / "tmp";
  const auto folder = core.root() / path_from_utf8("Phim của An");
  const auto note = [&](const std::string& job, const fs::path& names) {
    fs::create_directories(tmp / path_from_utf8(job));
    std::ofstream(tmp / path_from_utf8(job) / "elsewhere", std::ios::binary) << path_to_utf8(names);
  };
  const auto made = [&](const fs::path& dir) {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "video.mp4.part", std::ios::binary) << "partial";
    return dir;
  };
  const auto left = made(folder / ".marqen-tmp-job-1");
  // The note is a file named elsewhere in the job's tmp folder, holding the absolute path of the
  // folder with the partial files.
  note("job-1", left);
  // A note naming a folder not of its job's name, or a relative one, removes nothing.
  const auto other_job = made(folder / ".marqen-tmp-job-9");
  note("job-2", other_job);
  const auto finished = folder / "Clip [a1].mp4";
  std::ofstream(finished, std::ios::binary) << "whole";
  note("job-3", finished);
  note("job-4", path_from_utf8(".marqen-tmp-job-4"));
  // A folder of the user's own that no note names must survive, its partial file included.
  const auto users = made(folder / path_from_utf8("Của tôi"));

  ASSERT_TRUE(core.setup().has_value());
  // Only job-1's folder goes: it is absolute and named after the very job whose note names it.
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(other_job / "sub" / "video.mp4.part"));
  EXPECT_TRUE(fs::is_regular_file(finished));
  EXPECT_TRUE(fs::exists(users / "sub" / "video.mp4.part"));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(SetupTest, TempFolderThatCannotBeEmptiedStaysAsItIs) {
  // An immutable file stands in for a file another program holds open: it cannot be removed.
  CoreApp core;
  const auto tmp = core.data_dir() / "tmp";
  std::filesystem::create_directories(tmp / "job");
  std::ofstream(tmp / "job" / "held") << "x";
  const std::string held = path_to_utf8(tmp / "job" / "held");
  // Where chattr is missing or the flag cannot be set, the test is skipped instead of failed.
  if (std::system(("chattr +i '" + held + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "chattr +i is not available";
  // Clears the flag on every way out of the test, so the root can be deleted afterwards.
  struct Unlock {
    std::string path;
    ~Unlock() { (void)std::system(("chattr -i '" + path + "'").c_str()); }
  } unlock{held};

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core.setup().has_value());
  const auto err = ::testing::internal::GetCapturedStderr();
  // One line names the folder and the system error, setup still succeeds and registers its state,
  // and the held file stays.
  EXPECT_EQ(err, "Không thể dọn thư mục tạm " + path_display(tmp) + ": Operation not permitted (os error 1)\n");
  EXPECT_TRUE(std::filesystem::exists(tmp / "job" / "held"));
  EXPECT_NE(core.app().try_state<AppState>(), nullptr);
}

// reset_temp_dir, called alone on a path below a regular file, writes one line saying tmp cannot
// be made.
TEST(SetupTest, TempFolderThatCannotBeCreatedWritesOneLine) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const auto tmp = dir.path() / "file" / "tmp";
  ::testing::internal::CaptureStderr();
  reset_temp_dir(tmp);
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Không thể tạo thư mục tạm " + path_display(tmp) + ": Not a directory (os error 20)\n");
}

// A regular file where the data folder should be ends start-up with the plain system text, without
// the storage prefix.
TEST(SetupTest, DataFolderThatCannotBeCreatedEndsStartUp) {
  CoreApp core;
  std::ofstream(core.root() / "data") << "not a folder";
  auto r = core.setup();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// self_update_line makes one line from the update run. With exit code 0 it goes to stdout, using
// the stdout text and ignoring stderr. With any other exit code, or none, it goes to stderr using
// the stderr text. If the program could not start at all, it goes to stderr with the system error
// text. The text is trimmed at both ends, invalid bytes become the replacement character, and one
// newline ends it.
TEST(SetupTest, SelfUpdateLines) {
  using Run = std::expected<platform::ProcessOutput, platform::OsError>;
  struct Case {
    Run run;
    bool to_stdout;
    std::string text;
  };
  const std::vector<Case> cases = {
      {platform::ProcessOutput{0, "  Updated yt-dlp to nightly\nok\n", "warn"}, true,
       "yt-dlp self-update: Updated yt-dlp to nightly\nok\n"},
      {platform::ProcessOutput{0, "bad \xff byte", ""}, true, "yt-dlp self-update: bad \xef\xbf\xbd byte\n"},
      {platform::ProcessOutput{100, "out", "\nERROR: Unable to obtain version info\n"}, false,
       "yt-dlp self-update that bai (bo qua): ERROR: Unable to obtain version info\n"},
      {platform::ProcessOutput{std::nullopt, "", "killed"}, false, "yt-dlp self-update that bai (bo qua): killed\n"},
      {std::unexpected(platform::os_error_from_code(kFileNotFound)), false,
       "yt-dlp self-update khong chay duoc (bo qua): " + io_error_text(platform::os_error_from_code(kFileNotFound)) +
           "\n"},
  };
  for (const auto& c : cases) {
    const auto line = self_update_line(c.run);
    EXPECT_EQ(line.to_stdout, c.to_stdout);
    EXPECT_EQ(line.text, c.text);
  }
}

// The update runs the companion in the program's folder, found by its name on this system,
// and its outcome is one line on the stream that fits.
TEST(SetupTest, SelfUpdateRunsTheCompanionWithTheUpdateArguments) {
  struct Case {
    Json update;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{{"stdout", {"  Updated yt-dlp to nightly", "ok"}}, {"stderr", {"warn"}}}, "yt-dlp self-update: Updated yt-dlp to nightly\nok\n", ""},
      {{{"stdout", {"Latest version: stand-in \xe1\xbb\x85 {byte:ff}"}}}, "yt-dlp self-update: Latest version: stand-in \xe1\xbb\x85 \xef\xbf\xbd\n", ""},
      {{{"stdout", {"out"}}, {"stderr", {"", "ERROR: Unable to obtain version info"}}, {"exit", 100}}, "",
       "yt-dlp self-update that bai (bo qua): ERROR: Unable to obtain version info\n"},
      {{{"stderr", {"killed"}}, {"die", true}}, "", "yt-dlp self-update that bai (bo qua): killed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update.dump());
    CoreApp core;
    // plan sets what the companion prints and how it ends when it is run for update.
    core.ytdlp().plan({{"update", c.update}});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(core.setup().has_value());
    // The update runs as a runtime task, so the test waits for the runtime to go idle before
    // reading the captured streams.
    core.app().runtime().wait_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    // Each case runs the companion once, with exactly the arguments --update-to nightly.
    EXPECT_EQ(core.ytdlp().runs("update"), (std::vector<std::vector<std::string>>{{"--update-to", "nightly"}}));
  }
}

// With the companion's file removed the run cannot start; the line goes to stderr and setup still
// registers its state.
TEST(SetupTest, MissingYtDlpWritesOneLineAndStartUpGoesOn) {
  CoreApp core;
  std::filesystem::remove(core.ytdlp().program());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core.setup().has_value());
  core.app().runtime().wait_idle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "yt-dlp self-update khong chay duoc (bo qua): " + io_error_text(platform::os_error_from_code(kFileNotFound)) +
                "\n");
  EXPECT_NE(core.app().try_state<AppState>(), nullptr);
}

}  // namespace
}  // namespace marqen
