/*
 * Test helpers that read the results of download jobs back from the database and from the
 * recording host's events. The database helpers hold state.db.mutex for the whole statement, so
 * they do not interleave with other users of the shared connection. The event helpers filter
 * "download-progress" events by their "id" field.
 */
#include "support/download_checks.hpp"

#include <mutex>

#include <gtest/gtest.h>

namespace marqen::testing {

std::optional<HistoryRow> history_row(AppState& state, const std::string& id) {
  // The lock lives until return and covers prepare, bind and every column read.
  std::lock_guard lock(state.db.mutex);
  auto stmt = state.db.connection.prepare(
      "SELECT status,file_name,path,error_code,error_message,template,selection,trim_range,size,created_at,"
      "updated_at FROM downloads WHERE id=?1");
  // A prepare or bind failure and an unknown id all give nullopt.
  if (!stmt || !stmt->bind_text(1, id)) return std::nullopt;
  auto step = stmt->step();
  if (!step || *step != db::StepResult::Row) return std::nullopt;
  auto text = [&](int i) -> std::optional<std::string> {
    // A column whose type reads as 5 leaves the field as nullopt; any other type is read as text.
    if (stmt->column_type(i) == 5) return std::nullopt;
    return stmt->column_text(i);
  };
  HistoryRow r;
  r.status = stmt->column_int64(0);
  r.file_name = text(1);
  r.path = text(2);
  r.error_code = text(3);
  r.error_message = text(4);
  r.template_ = text(5);
  r.selection = text(6);
  r.trim_range = text(7);
  // size is read as an integer only when the column type is not 5.
  if (stmt->column_type(8) != 5) r.size = stmt->column_int64(8);
  r.created_at = stmt->column_text(9);
  r.updated_at = stmt->column_text(10);
  return r;
}

void store_setting(AppState& state, const std::string& key, const std::string& value) {
  std::lock_guard lock(state.db.mutex);
  auto stmt = state.db.connection.prepare("INSERT OR REPLACE INTO settings(key,value) VALUES(?1,?2)");
  // INSERT OR REPLACE overwrites a key that is already stored; one combined assertion reports any
  // failing step.
  ASSERT_TRUE(stmt && stmt->bind_text(1, key) && stmt->bind_text(2, value) && stmt->run());
}

std::vector<RecordedEvent> job_events(const RecordingHost& host, const std::string& id) {
  std::vector<RecordedEvent> out;
  for (auto& e : host.events_named("download-progress"))
    if (e.payload.value("id", "") == id) out.push_back(e);
  return out;
}

namespace {
bool is_final(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled";
}
}  // namespace

bool wait_final_event(const RecordingHost& host, const std::string& id, std::chrono::seconds timeout) {
  return host.wait_for(
      [&](const std::vector<RecordedEvent>& events) {
        // The predicate rescans every recorded event on each check, so an event that arrived
        // before this call still counts.
        for (const auto& e : events)
          if (e.name == "download-progress" && e.payload.value("id", "") == id &&
              is_final(e.payload.value("status", "")))
            return true;
        return false;
      },
      timeout);
}

}  // namespace marqen::testing
