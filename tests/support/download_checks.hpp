#pragma once
// Reading back what download jobs left: a history row by its fields, a job's events, the wait
// for its final event.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "support/recording_host.hpp"

namespace marqen::testing {

struct HistoryRow {
  std::int64_t status = -1;
  std::optional<std::string> file_name, path, error_code, error_message, template_, selection, trim_range;
  std::optional<std::int64_t> size;
  std::string created_at, updated_at;
};
std::optional<HistoryRow> history_row(AppState& state, const std::string& id);

// Stores one setting through the shared connection, as a later load reads it.
void store_setting(AppState& state, const std::string& key, const std::string& value);

// The "download-progress" events of one job, in order.
std::vector<RecordedEvent> job_events(const RecordingHost& host, const std::string& id);
// Waits for the job's "completed", "failed" or "cancelled" event.
bool wait_final_event(const RecordingHost& host, const std::string& id,
                      std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace marqen::testing
