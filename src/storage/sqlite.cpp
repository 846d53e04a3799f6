/*
 * Wraps SQLite connections, statements, rows and transactions in owning objects that return
 * failures as values. A Database compiles SQL either into a one-off statement, finalized on
 * release, or into a cached one that is lent out and handed back through its in-use flag. Callers
 * bind values and then step or run; a failed bind is remembered and comes out at the step. A
 * Transaction sends its BEGIN, COMMIT and ROLLBACK through the cache and rolls back on destruction
 * if still active. Cached statements must be released before their Database closes.
 */
#include "storage/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace qv::storage {

namespace {

// Call it right after the failing call: SQLite keeps one message per connection, and the next call
// on it may replace the text.
SqlError error_from(sqlite3* db, int rc) {
  // Without a connection (allocation failure at open) only the code is known.
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqlError{rc, message != nullptr ? message : ""};
}

// For calls refused here before SQLite is asked, so the connection's own message would not
// describe them.
SqlError misuse(std::string message) {
  return SqlError{SQLITE_MISUSE, std::move(message)};
}

// `is_transparent`, together with std::equal_to<>, lets the cache be searched with a string_view
// without building a std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// True when `sql` holds nothing but white space and comments.
bool only_comments(sqlite3* db, const char* sql, int bytes) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, bytes, &stmt, nullptr);
  // SQLite reports success with no statement for blank text. Text that fails to compile also
  // leaves the pointer null, so the code is tested as well and such text does not count as empty.
  const bool empty = rc == SQLITE_OK && stmt == nullptr;
  sqlite3_finalize(stmt);
  return empty;
}

}  // namespace

// Connections report extended codes, so the comparison uses the primary one: SQLITE_BUSY_SNAPSHOT
// is 517, or 2 * 256 + 5, and its primary code is SQLITE_BUSY, 5.
bool SqlError::is_busy() const noexcept {
  const int primary = primary_code();
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SqlError::is_constraint() const noexcept {
  return primary_code() == SQLITE_CONSTRAINT;
}

// ---------------------------------------------------------------- Row

int Row::column_count() const noexcept {
  // sqlite3_data_count is 0 when no row is current, unlike the count in Statement::column_count,
  // which is known from compilation on.
  return stmt_ != nullptr ? sqlite3_data_count(stmt_) : 0;
}

// Ask for the type before reading the value: reading a number as text converts it in place, and
// SQLite leaves the type undefined afterwards.
ColumnType Row::type(int index) const noexcept {
  if (!in_range(index)) return ColumnType::Null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

// Gives 0 for NULL and for an index out of range too; type() tells a NULL from a stored 0. Columns
// count from 0.
std::int64_t Row::integer(int index) const noexcept {
  return in_range(index) ? sqlite3_column_int64(stmt_, index) : 0;
}

double Row::real(int index) const noexcept {
  return in_range(index) ? sqlite3_column_double(stmt_, index) : 0.0;
}

// The view points into SQLite's memory. It ends with the next step, reset or release of the
// statement, or with a conversion of the same column, so copy what must last longer.
std::string_view Row::text(int index) const noexcept {
  if (!in_range(index)) return {};
  // The pointer first, then the size: the size call may not convert.
  const auto* data = sqlite3_column_text(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

ByteView Row::blob(int index) const noexcept {
  if (!in_range(index)) return {};
  const void* data = sqlite3_column_blob(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr) return {};  // also a zero-length blob
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      lease_(std::exchange(other.lease_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {
  // A moved-from optional still holds a value, so it is emptied explicitly. With its statement
  // pointer null, the source then releases nothing.
  other.bind_error_.reset();
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized or handed back first, as its pointer is about to be
    // overwritten.
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    lease_ = std::exchange(other.lease_, nullptr);
    bind_error_ = std::move(other.bind_error_);
    other.bind_error_.reset();
  }
  return *this;
}

Statement::~Statement() { release(); }

// A lent statement belongs to the cache, so it is reset, stripped of its values and marked free; a
// one-off statement is finalized. Clearing the pointer makes a second call do nothing.
void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (lease_ != nullptr) {
    // The reset also ends a read that stopped halfway, which could otherwise keep its lock on the
    // database. The flag is cleared last, once the statement is ready for its next user.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lease_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  db_ = nullptr;
  stmt_ = nullptr;
  lease_ = nullptr;
  bind_error_.reset();
}

void Statement::note_bind_result(int rc) {
  // Only the first failure is kept, so a chain of binds reports its original cause.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_from(db_, rc);
}

void Statement::check_parameter_count(int given) {
  const int expected = parameter_count();
  if (given != expected && !bind_error_) {
    // Given 2 values, a statement with 3 placeholders fails at step with "statement takes 3
    // values, 2 given" instead of running with the third one as NULL.
    bind_error_ = SqlError{SQLITE_RANGE, "statement takes " + std::to_string(expected) +
                                             " values, " + std::to_string(given) + " given"};
  }
}

// Parameters count from 1, unlike columns. SQLite refuses to bind to a statement that has been
// stepped and not reset, so a reused statement needs reset() first.
Statement& Statement::bind(int index, Null) {
  if (stmt_ == nullptr) return *this;
  note_bind_result(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (stmt_ == nullptr) return *this;
  // A null pointer would bind NULL instead of empty text (an empty
  // string_view may have one).
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLite copies the text, so the caller's buffer may go away before step.
  note_bind_result(
      sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, ByteView blob) {
  if (stmt_ == nullptr) return *this;
  // As with text, a null pointer would bind NULL instead of an empty blob.
  static const std::uint8_t empty = 0;
  const void* data = blob.data() != nullptr ? static_cast<const void*>(blob.data()) : &empty;
  // Copied by SQLite like text, so the caller's bytes are free once this returns.
  note_bind_result(sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (stmt_ == nullptr) return *this;
  // SQLite turns a NaN into NULL here.
  note_bind_result(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  if (stmt_ == nullptr) return *this;
  note_bind_result(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

SqlResult<StepResult> Statement::step() {
  if (stmt_ == nullptr) return std::unexpected(misuse("step on an empty statement"));
  // A statement with a failed bind never runs; it keeps returning this error until reset() clears
  // it.
  if (bind_error_) return std::unexpected(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  return std::unexpected(error_from(db_, rc));
}

// Steps to the end and drops the rows on the way, so it also suits statements that return some. An
// error ends the loop, with the changes of earlier statements left to the surrounding transaction.
SqlResult<void> Statement::run() {
  for (;;) {
    auto result = step();
    if (!result) return std::unexpected(std::move(result).error());
    if (*result == StepResult::Done) return {};
  }
}

// Drops the bound values too, so a parameter not bound again is NULL in the next run, not the
// value from the last one.
void Statement::reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

int Statement::parameter_count() const noexcept {
  return stmt_ != nullptr ? sqlite3_bind_parameter_count(stmt_) : 0;
}

int Statement::column_count() const noexcept {
  return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

// ---------------------------------------------------------------- Database

struct Database::Cache {
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    // A lent Statement holds this flag's address and clears it when it lets go.
    bool in_use = false;
  };
  // Entries are boxed so that a lent statement's flag stays put while the
  // map grows.
  std::unordered_map<std::string, std::unique_ptr<Entry>, TextHash, std::equal_to<>> entries;
};

Database::Database(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}

// The source is left with neither connection nor cache, so its close() does nothing. Lent
// statements stay valid, as their flags live in the boxed entries.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() noexcept {
  // Cached statements are finalized before the connection closes. Both parts clear what they
  // handled, so close() may run again.
  if (cache_) {
    for (auto& [sql, entry] : cache_->entries) {
      assert(!entry->in_use && "a cached statement outlived its connection");
      sqlite3_finalize(entry->stmt);
    }
    cache_.reset();
  }
  if (db_ != nullptr) {
    // _v2 defers the close while a stray one-off statement still exists
    // instead of leaking the connection.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

SqlResult<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use the same
  // Database at the same time.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the handle is closed.
    SqlError error = error_from(db, rc);
    sqlite3_close_v2(db);  // a handle is returned even on failure
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

// Each call gives a new, separate database that disappears with its connection.
SqlResult<Database> Database::open_in_memory() {
  return open(":memory:", OpenMode::ReadWriteCreate);
}

SqlResult<void> Database::set_busy_timeout(std::chrono::milliseconds timeout) {
  // SQLite takes an int, so the value is clamped instead of wrapped: 3000000000 ms becomes
  // 2147483647. Negative values become 0, which turns waiting off, and a locked database then
  // fails at once.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(
      timeout.count(), 0, std::numeric_limits<int>::max());
  const int rc = sqlite3_busy_timeout(db_, static_cast<int>(ms));
  if (rc != SQLITE_OK) return std::unexpected(error_from(db_, rc));
  return {};
}

SqlResult<void> Database::enable_write_ahead_log() {
  auto stmt = prepare("PRAGMA journal_mode=WAL");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto step = stmt->step();
  if (!step) return std::unexpected(std::move(step).error());
  std::string mode = *step == StepResult::Row ? std::string(stmt->row().text(0)) : "";
  if (mode != "wal") {
    return std::unexpected(SqlError{SQLITE_ERROR, "journal mode stayed '" + mode + "'"});
  }
  return {};
}

SqlResult<void> Database::enable_foreign_keys() {
  if (auto done = exec("PRAGMA foreign_keys=ON"); !done) return done;
  // Read back because SQLite ignores the setting without an error inside an open transaction. A
  // library built without foreign keys returns no row at all.
  auto stmt = prepare("PRAGMA foreign_keys");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto step = stmt->step();
  if (!step) return std::unexpected(std::move(step).error());
  if (*step != StepResult::Row || stmt->row().integer(0) != 1) {
    return std::unexpected(SqlError{SQLITE_ERROR, "foreign keys could not be enabled"});
  }
  return {};
}

// Each statement is compiled only after the one before it has run, so "CREATE TABLE a(x); INSERT
// INTO a VALUES(1);" finds its new table. A failure stops the script, but what already ran stays
// unless the caller opened a transaction.
SqlResult<void> Database::exec(std::string_view script) {
  if (db_ == nullptr) return std::unexpected(misuse("closed connection"));
  const char* next = script.data();
  const char* end = script.data() + script.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail);
    if (rc != SQLITE_OK) return std::unexpected(error_from(db_, rc));
    if (raw == nullptr) break;  // only white space or comments were left
    // Owned per round and without a lease, so it is finalized before the next statement is
    // compiled, also when run() fails.
    Statement stmt(db_, raw, nullptr);
    if (auto done = stmt.run(); !done) return done;
    next = tail;
  }
  return {};
}

SqlResult<Statement> Database::prepare(std::string_view sql) {
  if (db_ == nullptr) return std::unexpected(misuse("closed connection"));
  // SQLite takes the length as an int; a longer text would be cut or turn negative in the cast.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(SqlError{SQLITE_TOOBIG, "statement text too long"});
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_from(db_, rc));
  // Blank or comment-only text compiles without an error but yields nothing to step.
  if (raw == nullptr) return std::unexpected(misuse("no statement in SQL text"));
  Statement stmt(db_, raw, nullptr);
  // A second statement would be silently ignored; refuse it instead.
  const char* end = sql.data() + sql.size();
  // "SELECT 1; -- note" passes, while "SELECT 1; SELECT 2" is refused. So is a rest that does not
  // compile.
  if (tail != nullptr && tail < end && !only_comments(db_, tail, static_cast<int>(end - tail))) {
    return std::unexpected(misuse("more than one statement in SQL text"));
  }
  return stmt;
}

// The key is the exact SQL text, so a difference in spacing makes another entry. Entries stay
// until the connection closes; pass fixed texts and bind the values rather than writing them into
// the SQL.
SqlResult<Statement> Database::prepare_cached(std::string_view sql) {
  if (db_ == nullptr) return std::unexpected(misuse("closed connection"));
  auto found = cache_->entries.find(sql);
  if (found != cache_->entries.end()) {
    auto& entry = *found->second;
    // The cached statement is still out, for example in an outer loop with the same SQL. Sharing
    // it would reset that loop, so this caller gets a one-off statement.
    if (entry.in_use) return prepare(sql);
    entry.in_use = true;
    return Statement(db_, entry.stmt, &entry.in_use);
  }
  auto fresh = prepare(sql);
  // A text that fails to compile leaves no entry behind.
  if (!fresh) return fresh;
  auto entry = std::make_unique<Cache::Entry>();
  // The cache takes the statement over and lends it back.
  entry->stmt = std::exchange(fresh->stmt_, nullptr);
  entry->in_use = true;
  Statement lent(db_, entry->stmt, &entry->in_use);
  // Moving the box moves only the pointer; the flag lent out above keeps its address.
  cache_->entries.emplace(std::string(sql), std::move(entry));
  return lent;
}

std::int64_t Database::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t Database::changes() const noexcept { return sqlite3_changes64(db_); }

bool Database::in_transaction() const noexcept {
  // SQLite's autocommit is off exactly while a transaction is open, so this also sees one that
  // SQLite ended by itself.
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

// ---------------------------------------------------------------- Transaction

SqlResult<Transaction> Transaction::begin(Database& db, TransactionMode mode) {
  // Immediate takes the write lock now, so a busy database shows up here. A plain BEGIN takes its
  // locks at the first read or write, where the same error can come later.
  auto stmt = db.prepare_cached(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  if (auto done = stmt->run(); !done) return std::unexpected(std::move(done).error());
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), active_(std::exchange(other.active_, false)) {}

Transaction::~Transaction() {
  // A destructor cannot report an error, so the result is dropped; call rollback() directly where
  // it matters.
  if (active_) (void)rollback();
}

SqlResult<void> Transaction::commit() {
  if (!active_) return std::unexpected(misuse("commit of a finished transaction"));
  auto stmt = db_->prepare_cached("COMMIT");
  // The transaction is still active on this path, so destruction rolls it back.
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto done = stmt->run();
  // Some failures end the transaction inside SQLite; only a transaction
  // that is still open needs the rollback on destruction.
  active_ = db_->in_transaction();
  // After a busy COMMIT the transaction is still open: the caller may commit again or let it roll
  // back.
  return done;
}

SqlResult<void> Transaction::rollback() {
  if (!active_) return std::unexpected(misuse("rollback of a finished transaction"));
  // Cleared before anything can fail, so there is one attempt and the destructor does not repeat
  // it.
  active_ = false;
  if (!db_->in_transaction()) return {};  // SQLite already rolled it back
  auto stmt = db_->prepare_cached("ROLLBACK");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return stmt->run();
}

}  // namespace qv::storage
