#pragma once
// A small RAII layer over SQLite's C API. Every failure is an AppError::Database carrying
// SQLite's own message. Texts are bound with their byte length, so a NUL inside stays.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace marqen::db {

class Statement;

class Connection {
 public:
  // Opens read-write, creating the file when missing, URI names accepted, extended result
  // codes on, busy timeout 5000 ms, and synced as sync_commits_under_wal says.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection() = default;
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  Status busy_timeout(int ms);
  // Under the write-ahead journal a commit does not wait for the disk (synchronous=NORMAL):
  // once it returns it is in the journal file, so a killed process loses nothing, and a power
  // cut can only roll back the last commits, never corrupt the file. In other journal modes
  // the connection keeps SQLite's full syncs.
  Status sync_commits_under_wal();
  // Runs a batch of statements in order; the first failure stops it.
  Status execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares, runs to the end with no parameters and finalises.
  Status execute(std::string_view sql);
  int changes() const;
  std::string last_error() const;

  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

enum class StepResult { Row, Done };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), db_(other.db_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2 ...).
  Status bind_text(int index, std::string_view value);
  Status bind_int64(int index, std::int64_t value);
  Status bind_null(int index);
  Status bind_optional_text(int index, const std::optional<std::string>& value);
  Status bind_optional_int64(int index, const std::optional<std::int64_t>& value);

  Result<StepResult> step();
  // Steps to the end (for statements that return no rows).
  Status run();
  Status reset();
  Status finalize();

  // Column reading. Storage types: 1 integer, 2 float, 3 text, 4 blob, 5 null.
  int column_count() const;
  int column_type(int index) const;
  std::string column_name(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;  // text bytes as stored

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Status check(int rc);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace marqen::db
