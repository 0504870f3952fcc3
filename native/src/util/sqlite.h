// RAII over the SQLite C API: connection, prepared statement with type-checked
// column reads, and a write transaction that rolls back unless committed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ambertide::util::sqlite {

class Statement;

class Database {
 public:
  // `flags` are SQLITE_OPEN_* bits; the error is SQLite's text.
  static Result<Database> open(const std::string& path, int flags);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs a batch of statements that return no rows.
  Status exec(const std::string& sql);
  Result<Statement> prepare(std::string_view sql);
  // The same, but the statement stays prepared with the connection for the
  // next call with the same text: for statements run many times in a row. The
  // returned statement resets and unbinds itself when it goes; while it is in
  // use, a second request for the same text gets a fresh statement.
  Result<Statement> prepare_cached(std::string_view sql);
  // Prepares and binds the arguments to ?1, ?2, ... in order.
  template <typename... Args>
  Result<Statement> prepare_bound(std::string_view sql, const Args&... args);
  // The first column of the first row as an integer (COUNT(*) and the like).
  template <typename... Args>
  Result<std::int64_t> query_int64(std::string_view sql, const Args&... args);
  Status set_busy_timeout(int milliseconds);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;
  std::string error_message() const;
  // SQLite's primary result code of the last failed call (SQLITE_BUSY, ...).
  int error_code() const;

 private:
  struct StatementCache;

  explicit Database(sqlite3* handle);
  void close();

  sqlite3* handle_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

// A text bound without a copy of its own: it must stay alive and unchanged
// until the statement is next reset or goes. For loops that bind many rows.
struct Borrowed {
  std::string_view text;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in SQL's ?1.
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, Borrowed value);
  Status bind(int index, std::nullopt_t);
  template <typename T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, args) : status), ...);
    return status;
  }

  // true while a row is ready, false once the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  Status reset();

  int column_count() const;
  bool column_is_null(int index) const;
  Result<std::int64_t> column_int64(int index) const;
  Result<double> column_double(int index) const;  // INTEGER or REAL
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
  Result<std::optional<std::string>> column_optional_text(int index) const;
  // The text in place, valid until the statement steps, resets or goes: for
  // columns that are only looked at, never kept.
  Result<std::string_view> column_text_view(int index) const;
  Result<std::optional<std::string_view>> column_optional_text_view(int index) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* handle) : db_(db), handle_(handle) {}
  // A statement the connection's cache keeps: released, not finalized.
  Statement(sqlite3* db, sqlite3_stmt* handle, bool* in_use)
      : db_(db), handle_(handle), in_use_(in_use) {}
  void release();
  std::unexpected<std::string> column_type_error(int index) const;
  std::string error_message() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* handle_ = nullptr;
  bool* in_use_ = nullptr;  // set for a cached statement
};

template <typename... Args>
Result<Statement> Database::prepare_bound(std::string_view sql, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt;
  if (auto bound = stmt->bind_all(args...); !bound) return fail(bound.error());
  return stmt;
}

template <typename... Args>
Result<std::int64_t> Database::query_int64(std::string_view sql, const Args&... args) {
  auto stmt = prepare_bound(sql, args...);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("query returned no rows");
  return stmt->column_int64(0);
}

// A write transaction, begun IMMEDIATE so that a read-then-write cannot fail
// halfway with SQLITE_BUSY after another connection wrote.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

// A savepoint inside the caller's transaction: released on commit, rolled back
// to (and released) otherwise, so one step of a batch can fail alone.
class Savepoint {
 public:
  static Result<Savepoint> begin(Database& db);

  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  Status commit();

 private:
  explicit Savepoint(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace ambertide::util::sqlite
