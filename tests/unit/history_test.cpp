/*
 * Drives the list_downloads command through the app against rows the tests write, and calls
 * get_download and write_download_records directly. The fixture's helpers insert numbered rows
 * inside one transaction and turn a reply into its ids in order. The cases cover how limit and
 * offset are defaulted, capped and rejected, how the LIKE search treats wildcards and letter case,
 * the exact JSON each record is written as, and how a stored value of the wrong type fails the
 * whole list.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/history.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/json.hpp"

namespace marqen {
namespace {

using testing::call_command;
using testing::CoreApp;
using testing::Row;

class HistoryTest : public ::testing::Test {
 protected:
  // Every test starts from a set-up app; a failed setup stops the test before any row is written.
  void SetUp() override { ASSERT_TRUE(core.setup().has_value()); }
  db::Connection& db() { return core.state().db.connection; }

  // Rows r000.. with created_at increasing, so r(n-1) is the newest.
  void insert_numbered(int n) {
    // All the inserts share one commit instead of one commit for each row.
    ASSERT_TRUE(db().execute("BEGIN"));
    for (int i = 0; i < n; ++i)
      testing::insert_row(db(), Row{.id = fmt::format("r{:03}", i), .name = fmt::format("Video {}", i),
                                    .created_at = fmt::format("2024-01-01T00:{:02}:{:02}+00:00", i / 60, i % 60)});
    ASSERT_TRUE(db().execute("COMMIT"));
  }

  std::vector<std::string> listed_ids(const Json& args) {
    // On a failed reply the list comes back empty and the failure records the reply's JSON.
    auto reply = call_command(core.app(), "list_downloads", args);
    EXPECT_TRUE(reply.ok) << reply.json;
    std::vector<std::string> ids;
    if (reply.ok)
      for (const auto& r : reply.value()) ids.push_back(r["id"].get<std::string>());
    return ids;
  }

  CoreApp core;
};

TEST_F(HistoryTest, LimitsAreDefaultedAndCapped) {
  insert_numbered(600);
  struct Case {
    Json args;
    std::size_t count;
  };
  // An absent or null limit means 100, zero gives none, and anything above 500, up to the largest
  // u32 value 4294967295, is cut to 500.
  const std::vector<Case> cases = {
      {Json::object(), 100},
      {{{"limit", nullptr}}, 100},
      {{{"limit", 0}}, 0},
      {{{"limit", 7}}, 7},
      {{{"limit", 500}}, 500},
      {{{"limit", 501}}, 500},
      {{{"limit", 1000}}, 500},
      {{{"limit", 4294967295u}}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(listed_ids(c.args).size(), c.count);
  }
  // Newest first.
  EXPECT_EQ(listed_ids({{"limit", 2}}), (std::vector<std::string>{"r599", "r598"}));
}

TEST_F(HistoryTest, OffsetsSkipInNewestFirstOrder) {
  insert_numbered(10);
  // Newest first is r009 down to r000: offset 2 skips r009 and r008, and limit 3 then gives r007,
  // r006, r005.
  EXPECT_EQ(listed_ids({{"limit", 3}, {"offset", 2}}), (std::vector<std::string>{"r007", "r006", "r005"}));
  // With no limit, offset 9 leaves only the oldest row.
  EXPECT_EQ(listed_ids({{"offset", 9}}), (std::vector<std::string>{"r000"}));
  EXPECT_TRUE(listed_ids({{"offset", 10}}).empty());
  // An offset past the last row, even a very large one, is an empty list, not an error.
  EXPECT_TRUE(listed_ids({{"offset", 4000000000u}}).empty());
}

TEST_F(HistoryTest, BadLimitsAndOffsetsAreArgumentErrors) {
  // Each value is wrong in type or range for a u32: a negative number, a fraction, a string, a
  // boolean, or 4294967296, one past the largest; a numeric query is refused as well.
  const std::vector<Json> cases = {{{"limit", -1}},   {{"limit", 1.5}},          {{"limit", "10"}},
                                   {{"limit", true}}, {{"limit", 4294967296u}}, {{"offset", -3}},
                                   {{"query", 5}}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.dump());
    auto reply = call_command(core.app(), "list_downloads", args);
    ASSERT_TRUE(reply.replied);
    EXPECT_FALSE(reply.ok);
    // The message names the single key that was given.
    EXPECT_TRUE(reply.error_text().starts_with("invalid args `" + args.begin().key() + "` for command `list_downloads`"))
        << reply.error_text();
  }
  auto reply = call_command(core.app(), "list_downloads", {{"limit", -1}});
  // A negative number and a string each get their own exact wording.
  EXPECT_EQ(reply.error_text(), "invalid args `limit` for command `list_downloads`: invalid value: integer `-1`, expected u32");
  reply = call_command(core.app(), "list_downloads", {{"limit", "10"}});
  EXPECT_EQ(reply.error_text(),
            "invalid args `limit` for command `list_downloads`: invalid type: string \"10\", expected u32");
}

TEST_F(HistoryTest, SearchMatchesNameOrFileNameWithLike) {
  // created_at rises from a to e, so e is always listed first.
  const std::vector<Row> rows = {
      {.id = "a", .name = "alpha clip", .created_at = "2024-01-01T00:00:01+00:00", .file_name = "one.mp4"},
      {.id = "b", .name = "Beta", .created_at = "2024-01-01T00:00:02+00:00", .file_name = "a_b.webm"},
      {.id = "c", .name = "axb", .created_at = "2024-01-01T00:00:03+00:00"},
      {.id = "d", .name = "đường", .created_at = "2024-01-01T00:00:04+00:00", .file_name = "100%.mp3"},
      {.id = "e", .name = "nospace", .created_at = "2024-01-01T00:00:05+00:00"},
  };
  for (const auto& r : rows) testing::insert_row(db(), r);
  struct Case {
    Json query;
    std::vector<std::string> ids;
  };
  // Null, empty and "%" match every row; "_" matches any one character, so "a_b" finds axb and the
  // file a_b.webm; only row a has a blank; "100%" finds d through its file name.
  const std::vector<Case> cases = {
      {nullptr, {"e", "d", "c", "b", "a"}},
      {"", {"e", "d", "c", "b", "a"}},
      {"%", {"e", "d", "c", "b", "a"}},
      {"A", {"e", "c", "b", "a"}},       // ASCII letters ignore case
      {"ALPHA", {"a"}},
      {"a_b", {"c", "b"}},               // "_" matches any one character
      {"webm", {"b"}},                   // file_name
      {"Đ", {}},                         // non-ASCII letters keep their case
      {"đ", {"d"}},
      {" ", {"a"}},                      // a blank is an ordinary character
      {"100%", {"d"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    EXPECT_EQ(listed_ids({{"query", c.query}}), c.ids);
  }
}

TEST_F(HistoryTest, QueryPastTheLikePatternLimitIsADatabaseError) {
  insert_numbered(1);
  // The limit lies between 49998 and 49999 characters; past it the database's own message comes
  // after the storage-error prefix.
  auto reply = call_command(core.app(), "list_downloads", {{"query", std::string(49999, 'x')}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error_text(), "Lỗi lưu trữ cục bộ: LIKE or GLOB pattern too complex");
  EXPECT_TRUE(call_command(core.app(), "list_downloads", {{"query", std::string(49998, 'x')}}).ok);
}

TEST_F(HistoryTest, RecordsAreWrittenWithEveryKeyInColumnOrder) {
  // Fields the row leaves out come back null, and subtitles stored as 2 is written as true.
  testing::insert_row(db(), Row{.id = "job", .name = "T", .url = "https://e.test/x", .status = 1,
                                .path = "/d", .file_name = "f.mp4", .size = 42, .subtitles = 2});
  auto reply = call_command(core.app(), "list_downloads");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.json,
            "[{\"id\":\"job\",\"name\":\"T\",\"duration\":null,\"thumbnail\":null,\"url\":\"https://e.test/x\","
            "\"extractor\":null,\"path\":\"/d\",\"file_name\":\"f.mp4\",\"size\":42,\"status\":1,"
            "\"created_at\":\"2024-01-01T00:00:00+00:00\",\"updated_at\":\"2024-01-01T00:00:00+00:00\","
            "\"error_code\":null,\"error_message\":null,\"selection\":null,\"template\":null,\"trim_range\":null,"
            "\"subtitles\":true}]");
  // An empty list is written as an empty JSON array.
  EXPECT_EQ(write_download_records({}), "[]");
}

// Texts reach the page as the JSON library writes them, whatever they hold: escapes, invalid or
// cut-off UTF-8 (replaced), characters the library leaves alone.
TEST_F(HistoryTest, EveryTextIsWrittenAsTheJsonLibraryWritesIt) {
  // Each text is compared with json_quote of itself, so the check holds whatever escaping the
  // library chooses.
  const std::vector<std::string> texts = {
      "",
      "Plain title [abc123].mp4",
      "Nguyễn Văn An — Tải về 🎬",
      "say \"hi\" \\ C:\\Users\\An",
      "line\nbreak\ttab\r\b\f",
      std::string("nul\0inside", 10),
      "\x01\x1f\x7f",
      "\xe2\x80\xa8 line separator",
      "bad \xff byte",
      "cut \xe1\xbb",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "too high \xf4\x90\x80\x80",
      "lone continuation \x80\xbf",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(json_quote(text));
    // Only id, name and file_name are set, so size stays null, which the second check expects.
    DownloadRecord record;
    record.id = text;
    record.name = text;
    record.file_name = text;
    const auto json = write_download_records({record});
    // id and name come first, in that order.
    EXPECT_TRUE(json.starts_with("[{\"id\":" + json_quote(text) + ",\"name\":" + json_quote(text) + ",")) << json;
    EXPECT_NE(json.find(",\"file_name\":" + json_quote(text) + ",\"size\":null,"), std::string::npos) << json;
  }
}

TEST_F(HistoryTest, InvalidUtf8InAColumnIsReplacedInTheJson) {
  testing::insert_row(db(), Row{.id = "job", .name = "bad \xff name"});
  auto reply = call_command(core.app(), "list_downloads");
  ASSERT_TRUE(reply.ok);
  // The stored 0xFF byte comes back as the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(reply.value()[0]["name"], "bad \xef\xbf\xbd name");
}

TEST_F(HistoryTest, AColumnOfTheWrongStorageClassFailsTheWholeList) {
  struct Case {
    std::string update;
    std::string message;
  };
  // Each update puts a value of the wrong storage class into one column; the message gives the
  // class, the zero-based index and the name, and the index follows the JSON key order, from id at
  // 0 through size at 8, status at 9 and subtitles at 17.
  const std::vector<Case> cases = {
      {"UPDATE downloads SET size=1.5 WHERE id='r001'", "Invalid column type Real at index: 8, name: size"},
      {"UPDATE downloads SET thumbnail=x'00' WHERE id='r001'", "Invalid column type Blob at index: 3, name: thumbnail"},
      {"UPDATE downloads SET status='one' WHERE id='r001'", "Invalid column type Text at index: 9, name: status"},
      {"UPDATE downloads SET subtitles=NULL WHERE id='r001'", "Invalid column type Null at index: 17, name: subtitles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    // Each case starts again from three fresh rows.
    ASSERT_TRUE(db().execute("DELETE FROM downloads"));
    insert_numbered(3);
    // Rebuild without NOT NULL so the odd values can be stored at all.
    ASSERT_TRUE(db().execute_batch(
        "CREATE TABLE d2 AS SELECT * FROM downloads; DROP TABLE downloads; ALTER TABLE d2 RENAME TO downloads;"));
    // Only row r001 is changed, yet the whole list fails.
    ASSERT_TRUE(db().execute(c.update));
    auto reply = call_command(core.app(), "list_downloads");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "Lỗi lưu trữ cục bộ: " + c.message);
  }
}

TEST_F(HistoryTest, GetDownloadReadsOneRowOrNothing) {
  testing::insert_row(db(), Row{.id = "x", .name = "X", .thumbnail = "https://t/x.jpg"});
  // The outer layer is the database result; the inner one tells whether the row exists.
  auto found = get_download(db(), "x");
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->name, "X");
  EXPECT_EQ((*found)->thumbnail, "https://t/x.jpg");
  EXPECT_FALSE((*found)->duration.has_value());
  // A missing id is a success with no row, not an error.
  auto missing = get_download(db(), "nope");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  // Bound with its length: a NUL does not cut the id short.
  auto with_nul = get_download(db(), std::string_view("x\0y", 3));
  ASSERT_TRUE(with_nul.has_value());
  EXPECT_FALSE(with_nul->has_value());
}

}  // namespace
}  // namespace marqen
