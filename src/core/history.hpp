#pragma once
// The read side of the download history (table downloads): records, listing and search, one
// row by id, the row readers of the migration and of path authorisation, and the JSON form.
// Every function runs on a connection its caller holds (the shared one, under its mutex).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace marqen {

struct DownloadRecord {
  std::string id;
  std::string name;
  std::optional<std::int64_t> duration;
  std::optional<std::string> thumbnail;
  std::string url;
  std::optional<std::string> extractor;
  std::optional<std::string> path;       // the folder the download is saved in
  std::optional<std::string> file_name;  // the final file's name inside `path`
  std::optional<std::int64_t> size;
  std::int64_t status = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> selection;
  std::optional<std::string> template_;  // column `template`
  std::optional<std::string> trim_range;
  bool subtitles = false;

  bool operator==(const DownloadRecord&) const = default;
};

// The select list, in column order; columns are read by position.
inline constexpr std::string_view kDownloadColumns =
    "id,name,duration,thumbnail,url,extractor,path,file_name,size,status,created_at,updated_at,"
    "error_code,error_message,selection,template,trim_range,subtitles";

// Reads the current row of a statement selecting kDownloadColumns, strictly by storage class.
Result<DownloadRecord> read_download_record(const db::Statement& row);

// The statement of query_downloads: ?1 the query text, ?2 its LIKE pattern, ?3 the limit, ?4
// the offset.
std::string query_downloads_statement();

// Newest first by created_at; the query matches name or file_name with LIKE (absent or empty:
// every row); the limit is capped at 500.
Result<std::vector<DownloadRecord>> query_downloads(db::Connection& connection, const std::optional<std::string>& query,
                                                    std::uint32_t limit, std::uint32_t offset);

Result<std::optional<DownloadRecord>> get_download(db::Connection& connection, std::string_view id);

// Compact JSON array of records, every one of the 18 keys always written.
std::string write_download_records(const std::vector<DownloadRecord>& records);

// One step over "PRAGMA table_info(downloads)": the next column name, or nothing at the end.
Result<std::optional<std::string>> next_table_column_name(db::Statement& rows);

struct HistoryPathRow {
  std::string path;
  std::optional<std::string> file_name;
};
// One step over "SELECT path,file_name FROM downloads WHERE path IS NOT NULL".
Result<std::optional<HistoryPathRow>> next_history_path_row(db::Statement& rows);

// Every recorded (path, file_name) pair, read whole before the caller looks at any.
Result<std::vector<HistoryPathRow>> read_history_path_rows(db::Connection& connection);

}  // namespace marqen
