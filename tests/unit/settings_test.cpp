/*
 * Tests how settings are loaded from and saved to the settings table, how the JSON settings
 * argument is read, and what the get_settings and accept_tos commands reply. The fixture sets up a
 * core app, writes raw key/value rows straight into the database with store, and reads them back
 * through load_settings. This lets a test stage stored text that save_settings would never write
 * and see what load makes of it. Saves go through save_settings on the database path, and a failed
 * save is checked by loading again and finding nothing changed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/settings.hpp"
#include "support/command_call.hpp"
#include "support/core_app.hpp"
#include "util/path_text.hpp"

namespace marqen {
namespace {

using testing::call_command;
using testing::CoreApp;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core.setup().has_value()); }
  // Writes the value text unchanged past save_settings, so blanks, odd case and out-of-range
  // numbers can be staged as stored text.
  void store(const std::string& key, const std::string& value) {
    auto stmt = core.state().db.connection.prepare("INSERT OR REPLACE INTO settings(key,value) VALUES(?1,?2)");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->bind_text(1, key));
    ASSERT_TRUE(stmt->bind_text(2, value));
    ASSERT_TRUE(stmt->run());
  }
  // On a failed load the error text is reported and the defaults come back, so the test goes on
  // and fails at its own comparison.
  Settings load() {
    auto s = load_settings(core.app(), core.db_path());
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().text);
    return s.value_or(Settings{});
  }
  // The default folder is a Marqen subfolder of the fixture's Downloads directory, given as UTF-8
  // text so it compares with Settings::folder.
  std::string default_folder() const { return path_to_utf8(core.downloads_dir() / "Marqen"); }

  CoreApp core;
};

// A fresh database stores no keys, so every field is its default and only folder has to be filled
// in; load also creates that folder on disk.
TEST_F(SettingsTest, AFreshDatabaseLoadsTheDefaults) {
  Settings expected;
  expected.folder = default_folder();
  EXPECT_EQ(load(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(default_folder())));
  EXPECT_EQ(default_naming_template(), "%(title).180B [%(id)s].%(ext)s");
  EXPECT_EQ(default_naming_template().size(), 30u);

  // get_settings replies all nine fields in declaration order, with the defaults dark, vi,
  // concurrency 3, an empty cookies path and every boolean false.
  auto reply = call_command(core.app(), "get_settings");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "{\"folder\":" + json_quote(default_folder()) +
                            ",\"theme\":\"dark\",\"language\":\"vi\",\"ask_when_download\":false,"
                            "\"tos_accepted\":false,\"concurrency\":3,\"naming_template\":\"%(title).180B "
                            "[%(id)s].%(ext)s\",\"telemetry_enabled\":false,\"cookies_file\":\"\"}");
}

// A stored folder changes what load returns but not its side effect: the default folder is made on
// each load, even after it was removed between two loads.
TEST_F(SettingsTest, TheDefaultFolderIsCreatedOnEveryLoadWhateverIsStored) {
  store("folder", "/somewhere/else");
  EXPECT_EQ(load().folder, "/somewhere/else");
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(default_folder())));
  std::filesystem::remove(path_from_utf8(default_folder()));
  load();
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(default_folder())));
}

// Stored text is read strictly: a boolean is true only for the exact text true, and concurrency
// falls back to 3 when parse_concurrency refuses it. The values 0 and 42 load as they are, since
// the 1 to 10 rule is checked by validation, not by load. Text fields keep blanks and case, and an
// unknown key is ignored.
TEST_F(SettingsTest, OddStoredValuesLoadWithoutFailing) {
  struct Case {
    std::string key, value;
    std::function<void(const Settings&)> check;
  };
  const std::vector<Case> cases = {
      {"folder", "", [](const Settings& s) { EXPECT_EQ(s.folder, ""); }},
      {"theme", "  Purple ", [](const Settings& s) { EXPECT_EQ(s.theme, "  Purple "); }},
      {"tos_accepted", "true", [](const Settings& s) { EXPECT_TRUE(s.tos_accepted); }},
      {"tos_accepted", "TRUE", [](const Settings& s) { EXPECT_FALSE(s.tos_accepted); }},
      {"ask_when_download", "1", [](const Settings& s) { EXPECT_FALSE(s.ask_when_download); }},
      {"telemetry_enabled", " true", [](const Settings& s) { EXPECT_FALSE(s.telemetry_enabled); }},
      {"concurrency", "+7", [](const Settings& s) { EXPECT_EQ(s.concurrency, 7); }},
      {"concurrency", "07", [](const Settings& s) { EXPECT_EQ(s.concurrency, 7); }},
      {"concurrency", " 7", [](const Settings& s) { EXPECT_EQ(s.concurrency, 3); }},
      {"concurrency", "256", [](const Settings& s) { EXPECT_EQ(s.concurrency, 3); }},
      {"concurrency", "abc", [](const Settings& s) { EXPECT_EQ(s.concurrency, 3); }},
      {"concurrency", "0", [](const Settings& s) { EXPECT_EQ(s.concurrency, 0); }},
      {"concurrency", "42", [](const Settings& s) { EXPECT_EQ(s.concurrency, 42); }},
      {"unknown_key", "x", [](const Settings& s) { EXPECT_EQ(s.theme, "dark"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    // Each case starts from an empty table, so only its one key differs from the defaults.
    ASSERT_TRUE(core.state().db.connection.execute("DELETE FROM settings"));
    store(c.key, c.value);
    c.check(load());
  }
}

// parse_concurrency takes one optional plus sign, then decimal digits with any number of leading
// zeros, in 0 to 255. Absent or empty text, a sign alone, two signs, a minus, a decimal point, a
// trailing blank or 256 give nullopt.
TEST_F(SettingsTest, ParseConcurrency) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint8_t>>> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},   {"+", std::nullopt},  {"++1", std::nullopt},
      {"-1", std::nullopt},         {"1.0", std::nullopt}, {"1 ", std::nullopt}, {"256", std::nullopt},
      {"0", 0},                     {"255", 255},          {"+7", 7},            {"0007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_concurrency(text), value) << text.value_or("<absent>");
}

// A save writes all nine keys, tos_accepted as false although it was never set, stores concurrency
// as decimal text, and keeps the blanks around naming_template and cookies_file.
TEST_F(SettingsTest, ASaveWritesEveryKeyAndTheTextsAsTheyAre) {
  Settings s;
  s.folder = "/d";
  s.theme = "light";
  s.language = "en";
  s.ask_when_download = true;
  s.concurrency = 10;
  s.naming_template = "  %(title)s.%(ext)s  ";
  s.telemetry_enabled = true;
  s.cookies_file = " c.txt";
  ASSERT_TRUE(save_settings(core.db_path(), s).has_value());
  EXPECT_EQ(load(), s);
  EXPECT_EQ(testing::query_text(core.state().db.connection, "SELECT value FROM settings WHERE key='concurrency'"), "10");
  EXPECT_EQ(testing::query_text(core.state().db.connection, "SELECT value FROM settings WHERE key='tos_accepted'"),
            "false");
  EXPECT_EQ(testing::query_text(core.state().db.connection, "SELECT count(*) FROM settings"), "9");
}

TEST_F(SettingsTest, ASaveThatFailsAtItsFifthKeyChangesNothing) {
  Settings before;
  before.folder = "/before";
  ASSERT_TRUE(save_settings(core.db_path(), before).has_value());
  // The fifth key in declared order is tos_accepted; an update of it fails.
  ASSERT_TRUE(core.state().db.connection.execute(
      "CREATE TRIGGER no_tos BEFORE UPDATE ON settings WHEN NEW.key='tos_accepted' BEGIN SELECT RAISE(ABORT,'boom'); "
      "END"));
  // Four keys change before tos_accepted is reached, so load returning before shows those earlier
  // writes undone too, not only the failing one.
  Settings after = before;
  after.folder = "/after";
  after.theme = "light";
  after.tos_accepted = true;
  after.cookies_file = "c";
  auto r = save_settings(core.db_path(), after);
  ASSERT_FALSE(r.has_value());
  // The trigger's RAISE text comes back inside a database error.
  EXPECT_EQ(r.error(), AppError::database("boom"));
  EXPECT_EQ(load(), before);
  // The failed save left no transaction open: the next one goes through.
  ASSERT_TRUE(core.state().db.connection.execute("DROP TRIGGER no_tos"));
  ASSERT_TRUE(save_settings(core.db_path(), after).has_value());
  EXPECT_EQ(load(), after);
}

// accept_tos stores the flag and replies the whole settings record, in which tos_accepted is now
// true.
TEST_F(SettingsTest, AcceptTosSavesTheFlagAndRepliesTheRecord) {
  auto reply = call_command(core.app(), "accept_tos");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value()["tos_accepted"], true);
  EXPECT_TRUE(load().tos_accepted);
}

// Each of the three commands needs the settings, so each one's reply is the same storage error
// that the load gave.
TEST_F(SettingsTest, AFailedLoadIsTheReply) {
  // The Downloads folder lies below a file: the default folder cannot be created.
  std::ofstream(core.downloads_dir()) << "not a folder";
  for (const char* command : {"get_settings", "accept_tos", "open_dir"}) {
    auto reply = call_command(core.app(), command);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "Lỗi lưu trữ cục bộ: Not a directory (os error 20)") << command;
  }
}

// settings_from_json reads an object by field name, ignoring keys that are not fields, or an array
// by position; write_settings turns the result back into the same text as the object it came from.
TEST(SettingsJsonTest, ReadingTheSettingsArgument) {
  const Json full = {{"folder", "/d"},          {"theme", "dark"},    {"language", "vi"},
                     {"ask_when_download", false}, {"tos_accepted", true}, {"concurrency", 3},
                     {"naming_template", "%(id)s.%(ext)s"}, {"telemetry_enabled", false}, {"cookies_file", ""}};
  auto ok = settings_from_json(full);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->tos_accepted);
  EXPECT_EQ(write_settings(*ok), dump_json(full));

  Json with_extra = full;
  with_extra["Theme"] = 5;  // not a field: ignored
  EXPECT_TRUE(settings_from_json(with_extra).has_value());

  Json as_array = Json::array();
  for (const auto& [k, v] : full.items()) as_array.push_back(v);
  EXPECT_EQ(settings_from_json(as_array), ok);

  struct Case {
    std::function<void(Json&)> change;
    std::string message;
  };
  // Each message names the first problem found: a missing field, a JSON value of the wrong type, a
  // concurrency outside 0 to 255, or a top-level value that is neither object nor nine-element
  // array.
  const std::vector<Case> cases = {
      {[](Json& j) { j.erase("cookies_file"); }, "missing field `cookies_file`"},
      {[](Json& j) { j["theme"] = nullptr; }, "invalid type: null, expected a string"},
      {[](Json& j) { j["tos_accepted"] = "true"; }, "invalid type: string \"true\", expected a boolean"},
      {[](Json& j) { j["concurrency"] = 256; }, "invalid value: integer `256`, expected u8"},
      {[](Json& j) { j["concurrency"] = -1; }, "invalid value: integer `-1`, expected u8"},
      {[](Json& j) { j["concurrency"] = 2.5; }, "invalid type: floating point `2.5`, expected u8"},
      {[](Json& j) { j = "text"; }, "invalid type: string \"text\", expected struct Settings"},
      {[](Json& j) { j = Json::array({1, 2}); }, "invalid length 2, expected struct Settings with 9 elements"},
  };
  for (const auto& c : cases) {
    Json j = full;
    c.change(j);
    auto r = settings_from_json(j);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // Outside 1 to 10 still reads; the rules refuse it later.
  Json zero = full;
  zero["concurrency"] = 0;
  EXPECT_TRUE(settings_from_json(zero).has_value());
}

// Only the exact snake_case name is recognised; a capital letter or camelCase gives nullopt.
TEST(SettingsJsonTest, FieldNamesAreExact) {
  EXPECT_EQ(read_settings_field("naming_template"), SettingsField::NamingTemplate);
  EXPECT_EQ(read_settings_field("Naming_template"), std::nullopt);
  EXPECT_EQ(read_settings_field("namingTemplate"), std::nullopt);
}

}  // namespace
}  // namespace marqen
