#include "support/core_app.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "support/command_call.hpp"

namespace marqen::testing {

// The self-update of every start runs the stand-in instead of the real program, which would go
// to the network; unplanned, it answers "stand-in" and its arguments.
CoreApp::CoreApp() : test_(make_test_app(dir_.path() / "companions")), ytdlp_(companions()) {
  // The home folders are redirected in the body, after test_ and ytdlp_ have been built.
  use_private_home(dir_.path());
}

CoreApp::CoreApp(const std::filesystem::path& parent, const std::filesystem::path& data_parent)
    : dir_(parent), data_parent_(data_parent), test_(make_test_app(dir_.path() / "companions")), ytdlp_(companions()) {
  use_private_home(dir_.path(), data_parent_);
}

// Makes sure no task still runs while the members are being destroyed.
CoreApp::~CoreApp() { test_.app.runtime().wait_idle(); }

std::expected<void, std::string> CoreApp::setup() { return setup_app(test_.app); }

void CoreApp::restart() {
  // The old handle's tasks finish before that handle is replaced and destroyed.
  test_.app.runtime().wait_idle();
  test_ = make_test_app(companions());
}

std::filesystem::path CoreApp::data_dir() const {
  // With no data_parent, the data folder lies under the temp root, e.g.
  // <root>/data/com.marqen.desktop.
  return (data_parent_.empty() ? dir_.path() : data_parent_) / "data" / "com.marqen.desktop";
}
std::filesystem::path CoreApp::downloads_dir() const { return dir_.path() / "downloads"; }

AppState& CoreApp::state() const {
  auto s = test_.app.try_state<AppState>();
  // A reference cannot be returned empty, so a missing state is recorded as a failure and the
  // process aborts.
  if (!s) {
    ADD_FAILURE() << "the setup hook has not registered the state";
    std::abort();
  }
  return *s;
}

void insert_row(db::Connection& connection, const Row& row) {
  auto stmt = connection.prepare(
      "INSERT INTO downloads(id,name,url,status,created_at,updated_at,path,file_name,thumbnail,error_code,size,"
      "subtitles) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
  // ASSERT_TRUE returns from this void function at the first failing step, so later binds and the
  // run are skipped.
  ASSERT_TRUE(stmt.has_value()) << stmt.error().text;
  ASSERT_TRUE(stmt->bind_text(1, row.id));
  ASSERT_TRUE(stmt->bind_text(2, row.name));
  ASSERT_TRUE(stmt->bind_text(3, row.url));
  ASSERT_TRUE(stmt->bind_int64(4, row.status));
  ASSERT_TRUE(stmt->bind_text(5, row.created_at));
  ASSERT_TRUE(stmt->bind_text(6, row.updated_at));
  ASSERT_TRUE(stmt->bind_optional_text(7, row.path));
  ASSERT_TRUE(stmt->bind_optional_text(8, row.file_name));
  ASSERT_TRUE(stmt->bind_optional_text(9, row.thumbnail));
  ASSERT_TRUE(stmt->bind_optional_text(10, row.error_code));
  ASSERT_TRUE(stmt->bind_optional_int64(11, row.size));
  ASSERT_TRUE(stmt->bind_int64(12, row.subtitles));
  auto r = stmt->run();
  ASSERT_TRUE(r.has_value()) << r.error().text;
}

std::string query_text(db::Connection& connection, const std::string& sql) {
  auto stmt = connection.prepare(sql);
  // Problems come back as text, so a test comparing the result shows the reason in its failure
  // message.
  if (!stmt) return "prepare failed: " + stmt.error().text;
  auto step = stmt->step();
  // A statement that yields no row gives "no row".
  if (!step || *step != db::StepResult::Row) return "no row";
  return stmt->column_text(0);
}

}  // namespace marqen::testing
