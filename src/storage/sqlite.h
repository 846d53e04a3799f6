#pragma once
// A thin RAII layer over SQLite. Other modules see these types only; the
// engine's own header stays inside the storage library.
//
// Threads: a Database, the statements prepared on it, their rows and the
// transactions begun on it are used by one thread at a time. Handing a
// connection to another thread is fine once the first one is done with it.
// Connections are opened in SQLite's multi-thread mode (no mutex per
// connection), so two threads on one connection at once are a data race.
//
// Lifetimes: every Statement, Row and Transaction must end before the
// Database it came from.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv::storage {

// An SQLite failure. `extended_code` is the engine's extended result code
// (SQLITE_CONSTRAINT_UNIQUE rather than SQLITE_CONSTRAINT); `message` comes
// from the engine and may name tables, columns or values, so callers that
// answer the page or write logs decide whether to keep it.
struct SqlError {
  int extended_code = 0;
  std::string message;

  int primary_code() const noexcept { return extended_code & 0xff; }
  // Another connection holds the lock we need (SQLITE_BUSY or SQLITE_LOCKED).
  bool is_busy() const noexcept;
  bool is_constraint() const noexcept;
};

template <class T>
using SqlResult = std::expected<T, SqlError>;

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class OpenMode : std::uint8_t {
  ReadOnly,
  ReadWrite,        // the file must exist
  ReadWriteCreate,  // creates the file when missing
};

// Storage class of one value of a result row.
enum class ColumnType : std::uint8_t { Integer, Real, Text, Blob, Null };

// One result row, valid until its statement steps again, is reset or ends.
// The accessors convert the way SQLite does when the stored class differs;
// code that must refuse a wrong class checks `type` first (the row readers
// do). An index out of range reads as NULL, 0 or empty.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}

  int column_count() const noexcept;
  bool in_range(int index) const noexcept {
    return index >= 0 && index < column_count();
  }
  ColumnType type(int index) const noexcept;
  std::int64_t integer(int index) const noexcept;
  double real(int index) const noexcept;
  std::string_view text(int index) const noexcept;
  ByteView blob(int index) const noexcept;

 private:
  sqlite3_stmt* stmt_;
};

enum class StepResult : std::uint8_t { Row, Done };

// Tag for binding SQL NULL.
struct Null {};

// A prepared statement. Values reach SQL only through bound parameters.
//
// Binding never fails on the spot: the first failure is kept and returned
// by the next `step`, so a chain of binds needs one check. Parameter
// indexes count from 1, as in SQL.
//
// Leaving scope resets the statement and clears its bindings (a statement
// from the connection's cache goes back to the cache; a one-off statement
// is finalized), so a read abandoned half-way holds no lock.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, Null);
  Statement& bind(int index, std::nullptr_t) { return bind(index, Null{}); }
  Statement& bind(int index, std::nullopt_t) { return bind(index, Null{}); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, ByteView blob);
  Statement& bind(int index, const Bytes& blob) { return bind(index, ByteView(blob)); }
  Statement& bind(int index, double value);
  Statement& bind_int64(int index, std::int64_t value);

  // Integers (bool as 0/1). Unsigned 64-bit values may not fit SQLite's
  // signed integers, so callers convert those themselves.
  template <class I>
    requires std::is_integral_v<I>
  Statement& bind(int index, I value) {
    static_assert(!(std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)),
                  "convert unsigned 64-bit values explicitly");
    return bind_int64(index, static_cast<std::int64_t>(value));
  }

  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, Null{});
  }

  // Binds every parameter at once, in order from 1; the count must match
  // the statement's.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    check_parameter_count(static_cast<int>(sizeof...(Args)));
    [[maybe_unused]] int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  SqlResult<StepResult> step();
  // Steps until done, ignoring any rows (for writes).
  SqlResult<void> run();
  // The current row; only meaningful after `step` answered Row.
  Row row() const noexcept { return Row(stmt_); }

  // Back to the start with no bindings, ready to bind and run again.
  void reset() noexcept;

  int parameter_count() const noexcept;
  int column_count() const noexcept;
  bool valid() const noexcept { return stmt_ != nullptr; }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lease) noexcept
      : db_(db), stmt_(stmt), lease_(lease) {}

  void check_parameter_count(int given);
  void note_bind_result(int rc);
  void release() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Set for a statement lent by the cache: the entry's in-use flag.
  bool* lease_ = nullptr;
  std::optional<SqlError> bind_error_;
};

// One connection. A moved-from Database is closed: its calls fail with
// SQLITE_MISUSE.
class Database {
 public:
  static SqlResult<Database> open(const std::filesystem::path& path, OpenMode mode);
  // A private database that lives as long as the connection.
  static SqlResult<Database> open_in_memory();

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // How long a statement waits for another connection's lock before it
  // fails with SQLITE_BUSY; zero fails at once.
  SqlResult<void> set_busy_timeout(std::chrono::milliseconds timeout);
  // Switches the file to the write-ahead journal and checks that it took
  // (it cannot for an in-memory database).
  SqlResult<void> enable_write_ahead_log();
  // Turns enforcement of foreign keys on and checks that it took (the
  // pragma is silently ignored inside a transaction).
  SqlResult<void> enable_foreign_keys();

  // Runs a fixed script of one or more statements. The script must not
  // contain values from outside the program: those are bound, never
  // spliced into SQL text.
  SqlResult<void> exec(std::string_view script);

  // A one-off statement, finalized when it leaves scope. For SQL text that
  // varies (an IN list sized to its values).
  SqlResult<Statement> prepare(std::string_view sql);
  // A statement from this connection's cache, prepared on first use. Only
  // for fixed SQL texts: the cache keeps every distinct text for the life
  // of the connection. When the cached statement is already in use (a
  // nested read of the same text) a one-off statement is returned.
  SqlResult<Statement> prepare_cached(std::string_view sql);

  std::int64_t last_insert_rowid() const noexcept;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const noexcept;
  // True between BEGIN and COMMIT/ROLLBACK.
  bool in_transaction() const noexcept;

  // For storage code that needs an engine call this layer lacks.
  sqlite3* handle() const noexcept { return db_; }

 private:
  struct Cache;
  Database(sqlite3* db);
  void close() noexcept;

  sqlite3* db_ = nullptr;
  std::unique_ptr<Cache> cache_;
};

enum class TransactionMode : std::uint8_t {
  // "BEGIN IMMEDIATE": takes the write lock at once, so a writer waits (or
  // fails busy) at the start instead of failing half-way.
  Immediate,
  // "BEGIN": for reads that want one consistent snapshot.
  Deferred,
};

// A transaction that rolls back when it leaves scope uncommitted.
class Transaction {
 public:
  static SqlResult<Transaction> begin(Database& db,
                                      TransactionMode mode = TransactionMode::Immediate);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction stays open when SQLite kept it open (a busy
  // commit may be retried) and is rolled back on destruction either way.
  SqlResult<void> commit();
  SqlResult<void> rollback();

  Database& database() const noexcept { return *db_; }
  bool active() const noexcept { return active_; }

 private:
  explicit Transaction(Database& db) noexcept : db_(&db), active_(true) {}

  Database* db_;
  bool active_;
};

}  // namespace qv::storage
