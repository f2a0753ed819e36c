/*
 * Reads the download history rows from the SQLite database and renders them as JSON. Each row is
 * read by column index, so the column list in kDownloadColumns must name the columns in that
 * order. A column whose storage class differs from the expected one fails the whole row with a
 * database error that names the column. Queries prepare a statement, bind its parameters, step
 * until it is done and collect the rows, and write_download_records serializes the records by hand
 * in the same field order.
 */
#include "core/history.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <sqlite3.h>

#include "util/json.hpp"

namespace marqen {
namespace {

// Any other code, including SQLITE_NULL, is named Null in the wrong-type message.
std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

AppError wrong_type(const db::Statement& row, int index) {
  // An integer in column 4 where text is expected gives "Invalid column type Integer at index: 4,
  // name: " followed by that column's name.
  return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                        storage_class_name(row.column_type(index)), index, row.column_name(index)));
}

// Column readers: a storage class other than the one named fails the row.
struct Columns {
  // Reads the statement's current row, so values taken through it are valid only for the row of
  // the latest step.
  const db::Statement& row;

  Result<std::string> text(int i) const {
    if (row.column_type(i) != SQLITE_TEXT) return std::unexpected(wrong_type(row, i));
    return row.column_text(i);
  }
  Result<std::optional<std::string>> optional_text(int i) const {
    const int t = row.column_type(i);
    // NULL gives an empty optional, but any other class besides text, an integer for example, is
    // still a type error.
    if (t == SQLITE_NULL) return std::optional<std::string>{};
    if (t != SQLITE_TEXT) return std::unexpected(wrong_type(row, i));
    return std::optional<std::string>(row.column_text(i));
  }
  Result<std::int64_t> integer(int i) const {
    if (row.column_type(i) != SQLITE_INTEGER) return std::unexpected(wrong_type(row, i));
    return row.column_int64(i);
  }
  Result<std::optional<std::int64_t>> optional_integer(int i) const {
    const int t = row.column_type(i);
    if (t == SQLITE_NULL) return std::optional<std::int64_t>{};
    if (t != SQLITE_INTEGER) return std::unexpected(wrong_type(row, i));
    return std::optional<std::int64_t>(row.column_int64(i));
  }
};

// Moves a success into out and returns true, or stores the error and returns false. A chain joined
// with && therefore stops at the first failing column and leaves that column's error behind.
template <class T, class V>
bool take(V&& value, T& out, AppError& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  out = std::move(*value);
  return true;
}

// A step error or a bad row discards every row gathered so far.
Result<std::vector<DownloadRecord>> collect_records(db::Statement& stmt) {
  std::vector<DownloadRecord> records;
  for (;;) {
    auto step = stmt.step();
    if (!step) return std::unexpected(step.error());
    if (*step == db::StepResult::Done) break;
    auto record = read_download_record(stmt);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

Result<DownloadRecord> read_download_record(const db::Statement& row) {
  const Columns c{row};
  DownloadRecord r;
  // This placeholder error is overwritten by take whenever ok ends false.
  AppError e{AppError::Kind::Database, {}};
  const bool ok = take(c.text(0), r.id, e) && take(c.text(1), r.name, e) && take(c.optional_integer(2), r.duration, e) &&
                  take(c.optional_text(3), r.thumbnail, e) && take(c.text(4), r.url, e) &&
                  take(c.optional_text(5), r.extractor, e) && take(c.optional_text(6), r.path, e) &&
                  take(c.optional_text(7), r.file_name, e) && take(c.optional_integer(8), r.size, e) &&
                  take(c.integer(9), r.status, e) && take(c.text(10), r.created_at, e) &&
                  take(c.text(11), r.updated_at, e) && take(c.optional_text(12), r.error_code, e) &&
                  take(c.optional_text(13), r.error_message, e) && take(c.optional_text(14), r.selection, e) &&
                  take(c.optional_text(15), r.template_, e) && take(c.optional_text(16), r.trim_range, e);
  if (!ok) return std::unexpected(std::move(e));
  // Column 17 must be an integer, and any nonzero value reads as true (2 gives true); a NULL there
  // fails the row.
  auto subtitles = c.integer(17);
  if (!subtitles) return std::unexpected(subtitles.error());
  r.subtitles = *subtitles != 0;
  return r;
}

std::string query_downloads_statement() {
  // ?1 is the query text and ?2 its LIKE pattern. An empty query matches every row; otherwise name
  // or file_name must contain the text. Results come newest first by created_at.
  return fmt::format(
      "SELECT {} FROM downloads WHERE (?1='' OR name LIKE ?2 OR file_name LIKE ?2) ORDER BY created_at DESC LIMIT ?3 "
      "OFFSET ?4",
      kDownloadColumns);
}

Result<std::vector<DownloadRecord>> query_downloads(db::Connection& connection, const std::optional<std::string>& query,
                                                    std::uint32_t limit, std::uint32_t offset) {
  auto stmt = connection.prepare(query_downloads_statement());
  if (!stmt) return std::unexpected(stmt.error());
  // A missing query reads as empty, so the pattern is "%%" and the ?1='' branch matches all rows.
  // The characters % and _ in a query keep their LIKE meaning.
  const std::string text = query.value_or("");
  const std::string pattern = "%" + text + "%";
  // Each bind runs only if the previous one succeeded, and the first failure is returned.
  Status bound = stmt->bind_text(1, text);
  if (bound) bound = stmt->bind_text(2, pattern);
  // The limit is capped at 500, so a request for 1000 rows returns at most 500; the offset is not
  // capped.
  if (bound) bound = stmt->bind_int64(3, std::min<std::uint32_t>(limit, 500));
  if (bound) bound = stmt->bind_int64(4, offset);
  if (!bound) return std::unexpected(bound.error());
  return collect_records(*stmt);
}

Result<std::optional<DownloadRecord>> get_download(db::Connection& connection, std::string_view id) {
  auto stmt = connection.prepare(fmt::format("SELECT {} FROM downloads WHERE id=?1", kDownloadColumns));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, id); !b) return std::unexpected(b.error());
  auto step = stmt->step();
  if (!step) return std::unexpected(step.error());
  // An unknown id gives an empty optional rather than an error, and only the first matching row is
  // read.
  if (*step == db::StepResult::Done) return std::optional<DownloadRecord>{};
  auto record = read_download_record(*stmt);
  if (!record) return std::unexpected(record.error());
  return std::optional<DownloadRecord>(std::move(*record));
}

// Written field by field rather than through JSON values: the history page's 500 rows are
// answered on the window's thread, and building them as values took most of the answer's time.
std::string write_download_records(const std::vector<DownloadRecord>& records) {
  std::string out = "[";
  // About 600 bytes per record are reserved up front; longer records just grow the string.
  out.reserve(records.size() * 600);
  const auto key = [&out](std::string_view name) {
    // A comma goes before every key except an object's first, which is detected by the '{' just
    // written.
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  const auto text = [&](std::string_view name, const std::string& value) {
    key(name);
    append_json_quoted(out, value);
  };
  const auto optional_text = [&](std::string_view name, const std::optional<std::string>& value) {
    key(name);
    if (value) append_json_quoted(out, *value);
    else out += "null";
  };
  const auto integer = [&](std::string_view name, std::optional<std::int64_t> value) {
    key(name);
    // Integers are written as decimal text, so -5 becomes -5, and a missing value becomes null.
    if (value) out += fmt::format_int(*value).c_str();
    else out += "null";
  };
  for (const auto& r : records) {
    // A size above 1 means an object already follows the opening '[', so each record after the
    // first is preceded by a comma.
    if (out.size() > 1) out += ',';
    out += '{';
    text("id", r.id);
    text("name", r.name);
    integer("duration", r.duration);
    optional_text("thumbnail", r.thumbnail);
    text("url", r.url);
    optional_text("extractor", r.extractor);
    optional_text("path", r.path);
    optional_text("file_name", r.file_name);
    integer("size", r.size);
    integer("status", r.status);
    text("created_at", r.created_at);
    text("updated_at", r.updated_at);
    optional_text("error_code", r.error_code);
    optional_text("error_message", r.error_message);
    optional_text("selection", r.selection);
    // The struct's template_ field is written under the key template.
    optional_text("template", r.template_);
    optional_text("trim_range", r.trim_range);
    key("subtitles");
    out += r.subtitles ? "true" : "false";
    out += '}';
  }
  out += ']';
  return out;
}

// Steps one row and returns its text at index 1. Done gives an empty optional, so callers loop
// until they get one.
Result<std::optional<std::string>> next_table_column_name(db::Statement& rows) {
  auto step = rows.step();
  if (!step) return std::unexpected(step.error());
  if (*step == db::StepResult::Done) return std::optional<std::string>{};
  auto name = Columns{rows}.text(1);
  if (!name) return std::unexpected(name.error());
  return std::optional<std::string>(std::move(*name));
}

Result<std::optional<HistoryPathRow>> next_history_path_row(db::Statement& rows) {
  auto step = rows.step();
  if (!step) return std::unexpected(step.error());
  if (*step == db::StepResult::Done) return std::optional<HistoryPathRow>{};
  const Columns c{rows};
  // path must be text even though the query excludes NULL paths, so a stored number still fails
  // the row; file_name may be NULL.
  auto path = c.text(0);
  if (!path) return std::unexpected(path.error());
  auto file_name = c.optional_text(1);
  if (!file_name) return std::unexpected(file_name.error());
  return std::optional<HistoryPathRow>(HistoryPathRow{std::move(*path), std::move(*file_name)});
}

Result<std::vector<HistoryPathRow>> read_history_path_rows(db::Connection& connection) {
  // The query itself skips rows without a path, and any failing row discards the whole list.
  auto stmt = connection.prepare("SELECT path,file_name FROM downloads WHERE path IS NOT NULL");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<HistoryPathRow> rows;
  for (;;) {
    auto row = next_history_path_row(*stmt);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  return rows;
}

}  // namespace marqen
