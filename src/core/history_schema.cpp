#include "core/history_schema.hpp"

#include <algorithm>

#include "core/history.hpp"

namespace marqen {

Result<std::vector<std::string>> read_download_columns(db::Statement& table_info) {
  std::vector<std::string> names;
  for (;;) {
    auto name = next_table_column_name(table_info);
    if (!name) return std::unexpected(name.error());
    if (!*name) return names;
    names.push_back(std::move(**name));
  }
}

Result<db::Connection> open_history_database(const std::filesystem::path& db_path, std::string_view now) {
  auto connection = db::Connection::open(db_path);
  if (!connection) return std::unexpected(connection.error());
  // Set before any other statement, so the batch, the migration and the repair wait on a lock held
  // elsewhere instead of failing at once.
  if (auto r = connection->busy_timeout(5000); !r) return std::unexpected(r.error());
  if (auto r = connection->execute_batch(kSchemaBatch); !r) return std::unexpected(r.error());
  // A new file has just entered the write-ahead journal.
  if (auto r = connection->sync_commits_under_wal(); !r) return std::unexpected(r.error());

  auto table_info = connection->prepare("PRAGMA table_info(downloads)");
  if (!table_info) return std::unexpected(table_info.error());
  // All names are read before any ALTER runs, so each missing column is judged against the table
  // as it was when opened.
  auto columns = read_download_columns(*table_info);
  if (!columns) return std::unexpected(columns.error());
  for (const auto& column : kMigrationColumns) {
    // Byte-for-byte: a column spelt in other letter case does not count, and adding it then
    // fails with SQLite's duplicate-column error.
    if (std::find(columns->begin(), columns->end(), column.name) != columns->end()) continue;
    std::string sql = "ALTER TABLE downloads ADD COLUMN ";
    sql += column.name;
    sql += ' ';
    sql += column.type;
    if (auto r = connection->execute(sql); !r) return std::unexpected(r.error());
  }
  if (auto r = table_info->finalize(); !r) return std::unexpected(r.error());
  // Runs after the migration so the table has its final columns when the index is made.
  if (auto r = connection->execute(kCreatedAtIndex); !r) return std::unexpected(r.error());

  auto repair = connection->prepare(kRepairInterrupted);
  if (!repair) return std::unexpected(repair.error());
  // `now` fills ?1, the updated_at of every repaired row.
  if (auto r = repair->bind_text(1, now); !r) return std::unexpected(r.error());
  if (auto r = repair->run(); !r) return std::unexpected(r.error());
  if (auto r = repair->finalize(); !r) return std::unexpected(r.error());
  return std::move(*connection);
}

}  // namespace marqen
