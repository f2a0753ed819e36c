#pragma once
// Opening the history database at start-up: schema, column migration, repair of downloads
// left unfinished by the last run.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace marqen {

inline constexpr std::string_view kSchemaBatch =
    "PRAGMA journal_mode=WAL;\n"
    "      CREATE TABLE IF NOT EXISTS downloads (id TEXT PRIMARY KEY,name TEXT NOT NULL,duration INTEGER,"
    "thumbnail TEXT,url TEXT NOT NULL,extractor TEXT,path TEXT,file_name TEXT,size INTEGER,status INTEGER NOT "
    "NULL,created_at TEXT NOT NULL,updated_at TEXT NOT NULL);\n"
    "      CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY,value TEXT NOT NULL);";
static_assert(kSchemaBatch.size() == 372);

struct MigrationColumn {
  std::string_view name;
  std::string_view type;
};
// Added when missing, in this order, after the twelve columns of the create statement.
inline constexpr std::array<MigrationColumn, 6> kMigrationColumns = {{
    {"error_code", "TEXT"},
    {"error_message", "TEXT"},
    {"selection", "TEXT"},
    {"template", "TEXT"},
    {"trim_range", "TEXT"},
    {"subtitles", "INTEGER NOT NULL DEFAULT 0"},
}};

// Every listing reads the table newest first; without this index each one sorts the whole table.
// Run at every start after the column migration: only the first start on a database builds it.
inline constexpr std::string_view kCreatedAtIndex =
    "CREATE INDEX IF NOT EXISTS downloads_created_at ON downloads(created_at)";

inline constexpr std::string_view kRepairInterrupted =
    "UPDATE downloads SET status=4,error_code='INTERRUPTED',error_message='Ứng dụng đã đóng trước khi tải "
    "xong',updated_at=?1 WHERE status IN (0,5)";

// The column names of "PRAGMA table_info(downloads)", in row order.
Result<std::vector<std::string>> read_download_columns(db::Statement& table_info);

// Opens (creating) the database, sets the busy timeout, runs the schema batch, adds the
// missing columns (names compared case-sensitively), makes the index of the newest-first
// listing and marks rows in status 0 or 5 as interrupted at `now`. Whatever was done before a failure stays done.
Result<db::Connection> open_history_database(const std::filesystem::path& db_path, std::string_view now);

}  // namespace marqen
