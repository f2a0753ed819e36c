/*
 * Wraps SQLite's C handles in move-only owners that close or finalise when destroyed, and turns
 * every non-OK code into AppError::database. Connection::open sets up a handle, and prepare hands
 * out Statements that also keep the connection's raw pointer so their errors can read its message.
 * execute and sync_commits_under_wal are built from prepare, step and finalize.
 */
#include "core/sqlite.hpp"

#include <sqlite3.h>

#include "util/path_text.hpp"
namespace marqen::db {
namespace {

// The connection's last message is more specific than the generic text for the code, so the
// generic text is used only when there is no handle.
AppError error_of(sqlite3* db, int rc) {
  if (db) return AppError::database(sqlite3_errmsg(db));
  return AppError::database(sqlite3_errstr(rc));
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  // sqlite3_open_v2 takes a UTF-8 file name, hence the conversion. FULLMUTEX puts the handle in
  // serialized mode.
  const int rc = sqlite3_open_v2(path_to_utf8(path).c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                     SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  // A failed open may still leave a handle. Its message is read before it is closed, and
  // sqlite3_close accepts a null handle.
  if (rc != SQLITE_OK) {
    AppError err = raw ? AppError::database(sqlite3_errmsg(raw)) : AppError::database(sqlite3_errstr(rc));
    sqlite3_close(raw);
    return std::unexpected(std::move(err));
  }
  // From here on, failures report extended codes. SQLITE_ROW and SQLITE_DONE have no extended
  // forms, so the comparisons in step still hold.
  sqlite3_extended_result_codes(raw, 1);
  // A locked database is retried for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(raw, 5000);
  Connection connection(raw);
  // A file that cannot be read yet (locked, or no database) keeps the full syncs and tells its
  // fault to the first statement that needs it.
  (void)connection.sync_commits_under_wal();
  return connection;
}

// The handle already held is released first. The self-check keeps a self-move from closing the
// handle it would keep.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 defers the real close while statements from this handle are still unfinalised.
  if (db_) sqlite3_close_v2(db_);
}

Status Connection::busy_timeout(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Status Connection::sync_commits_under_wal() {
  auto mode = prepare("PRAGMA journal_mode");
  if (!mode) return std::unexpected(mode.error());
  auto row = mode->step();
  if (!row) return std::unexpected(row.error());
  // Any mode other than exactly "wal", or a step with no row, keeps the full syncs. For example,
  // "delete" returns success and changes nothing.
  if (*row != StepResult::Row || mode->column_text(0) != "wal") return {};
  return execute("PRAGMA synchronous=NORMAL");
}

Status Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is allocated by SQLite. It is copied into the error before sqlite3_free releases
    // it.
    AppError err = AppError::database(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(err));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The byte length is passed, so no terminator is needed. Only the first statement in sql is
  // compiled, and the rest is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return Statement(stmt, db_);
}

Status Connection::execute(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // On a run error the statement is left to the destructor to finalise.
  if (auto r = stmt->run(); !r) return r;
  return stmt->finalize();
}

int Connection::changes() const { return sqlite3_changes(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    db_ = other.db_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status Statement::check(int rc) {
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away once this
  // returns.
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}
Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }
Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}
Status Statement::bind_optional_int64(int index, const std::optional<std::int64_t>& value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

Result<StepResult> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  // Anything else is an error, for example busy after the timeout or a constraint failure.
  return std::unexpected(error_of(db_, rc));
}

Status Statement::run() {
  // Rows are stepped past and discarded until the statement is done.
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (*r == StepResult::Done) return {};
  }
}

// Rewinds the statement for reuse. The bound values stay in place.
Status Statement::reset() { return check(sqlite3_reset(stmt_)); }

Status Statement::finalize() {
  const int rc = sqlite3_finalize(stmt_);
  // SQLite frees the statement even when finalize reports an error, so the pointer is cleared to
  // keep the destructor from finalising it twice.
  stmt_ = nullptr;
  return check(rc);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }
std::string Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? n : "";
}
std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }
std::string Statement::column_text(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  // The text is fetched before its byte count, so the length matches the converted text. A NULL
  // column reads as an empty string, the same as "".
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace marqen::db
