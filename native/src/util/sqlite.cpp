/*
 * Owns SQLite connections and statements through move-only wrappers and reports every failure as
 * SQLite's error text. Database keeps a cache of persistent prepared statements keyed by their SQL
 * text. prepare_cached lends a cached handle to a Statement along with a pointer to that entry's
 * in_use flag, and Statement::release resets, unbinds and frees the handle instead of finalizing
 * it. Column reads check the stored type first and name the column in the error. Transaction and
 * Savepoint point at a Database, which must outlive them, and undo their work in the destructor
 * unless commit succeeded.
 */
#include "util/sqlite.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ambertide::util::sqlite {

namespace {

// Names the fundamental type codes for column_type_error; any code outside the four listed, in
// practice SQLITE_NULL, reads as "Null".
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

struct Database::StatementCache {
  struct Entry {
    sqlite3_stmt* handle = nullptr;
    // True from prepare_cached until the borrowing Statement's release, so two Statements never
    // step one handle at the same time.
    bool in_use = false;
  };
  // Looked up by the text as given: no key is built for a statement that is there.
  struct Hash {
    using is_transparent = void;
    // Stored std::string keys and string_view probes both pass through this one overload, so equal
    // texts hash alike, and with equal_to<> the find call takes the caller's view directly.
    std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };
  // Entries are boxed so a statement handed out keeps a stable pointer to its flag.
  std::unordered_map<std::string, std::unique_ptr<Entry>, Hash, std::equal_to<>> entries;
};

Database::Database(sqlite3* handle) : handle_(handle), cache_(std::make_unique<StatementCache>()) {}

void Database::close() {
  if (cache_) {
    // Finalizing every cached statement first lets sqlite3_close_v2 free the connection now,
    // instead of keeping it alive until those statements go.
    for (auto& [sql, entry] : cache_->entries) sqlite3_finalize(entry->handle);
    cache_->entries.clear();
  }
  sqlite3_close_v2(handle_);
}

Result<Database> Database::open(const std::string& path, int flags) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  Database db(handle);  // closes the handle on every path, also a failed open
  if (rc != SQLITE_OK) {
    // When SQLite returned a handle, its message is specific to this open; with no handle, as when
    // memory ran out, only the generic text for rc remains.
    return fail(handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
  }
  // Extended codes are switched on here, which is why error_code masks them back down to the
  // primary code.
  sqlite3_extended_result_codes(handle, 1);
  return db;
}

Database::Database(Database&& other) noexcept
    : handle_(other.handle_), cache_(std::move(other.cache_)) {
  other.handle_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    cache_ = std::move(other.cache_);
    other.handle_ = nullptr;
  }
  return *this;
}

Database::~Database() { close(); }

Status Database::exec(const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs each statement of the text in turn and stops at the first failure; its
  // message is allocated by SQLite and must be freed with sqlite3_free.
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : error_message();
    sqlite3_free(message);
    return fail(std::move(text));
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  // Only the first statement of the text is compiled, and since no tail pointer is asked for, the
  // rest is silently ignored.
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) !=
      SQLITE_OK) {
    return fail(error_message());
  }
  return Statement(handle_, handle);
}

Result<Statement> Database::prepare_cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  auto it = cache_->entries.find(sql);
  const bool added = it == cache_->entries.end();
  if (added) it = cache_->entries.emplace(std::string(sql), nullptr).first;
  // The cached handle is already lent out, so this caller gets a plain statement of its own, which
  // is finalized when it goes.
  if (!added && it->second->in_use) return prepare(sql);
  if (added) {
    auto entry = std::make_unique<StatementCache::Entry>();
    if (sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &entry->handle, nullptr) != SQLITE_OK) {
      // Without this erase the null placeholder would stay in the map, and the next call with this
      // text would dereference it at the in_use check.
      cache_->entries.erase(it);
      return fail(error_message());
    }
    it->second = std::move(entry);
  }
  it->second->in_use = true;
  return Statement(handle_, it->second->handle, &it->second->in_use);
}

Status Database::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(handle_, milliseconds) != SQLITE_OK) return fail(error_message());
  return {};
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
std::int64_t Database::changes() const { return sqlite3_changes64(handle_); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }
std::string Database::error_message() const { return sqlite3_errmsg(handle_); }
// Extended codes carry detail in the high bits and masking keeps the primary code, e.g.
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
int Database::error_code() const { return sqlite3_errcode(handle_) & 0xff; }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), handle_(other.handle_), in_use_(other.in_use_) {
  other.handle_ = nullptr;
  other.in_use_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = other.db_;
    handle_ = other.handle_;
    in_use_ = other.in_use_;
    other.handle_ = nullptr;
    other.in_use_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  // A plain statement owns its handle and finalizes it; finalizing a null handle, as left after a
  // move, does nothing.
  if (in_use_ == nullptr) {
    sqlite3_finalize(handle_);
  } else if (handle_ != nullptr) {
    // Back to the cache, ready for the next caller; ends any read it still holds.
    sqlite3_reset(handle_);
    // The next borrower starts with every parameter NULL, and no Borrowed text from this caller
    // stays bound.
    sqlite3_clear_bindings(handle_);
    *in_use_ = false;
  }
  handle_ = nullptr;
  in_use_ = nullptr;
}

std::string Statement::error_message() const { return sqlite3_errmsg(db_); }

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(handle_, index, value) != SQLITE_OK) return fail(error_message());
  return {};
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(handle_, index, value) != SQLITE_OK) return fail(error_message());
  return {};
}

Status Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's string may go at
  // once; a default string_view has null data, which SQLite binds as NULL, not as empty text.
  if (sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return fail(error_message());
  }
  return {};
}

Status Statement::bind(int index, Borrowed value) {
  // SQLITE_STATIC skips the copy, and SQLite reads the caller's bytes when the statement steps;
  // hence the lifetime rule on Borrowed.
  if (sqlite3_bind_text64(handle_, index, value.text.data(), value.text.size(), SQLITE_STATIC,
                          SQLITE_UTF8) != SQLITE_OK) {
    return fail(error_message());
  }
  return {};
}

Status Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(handle_, index) != SQLITE_OK) return fail(error_message());
  return {};
}

Result<bool> Statement::step() {
  switch (sqlite3_step(handle_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return fail(error_message());
  }
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

Status Statement::reset() {
  // Bindings are cleared first, so they go even when reset fails; sqlite3_reset returns the code
  // of the statement's last failed step, so an earlier step error shows up again here.
  sqlite3_clear_bindings(handle_);
  if (sqlite3_reset(handle_) != SQLITE_OK) return fail(error_message());
  return {};
}

namespace {

// The text of a TEXT value. Columns are read through the value handle they
// give: one call into the statement instead of three, which counts when a
// report or a recheck reads every column of every row. A statement is only
// ever used by one thread at a time, which is what reading it this way needs.
Result<std::string_view> text_of(sqlite3_value* value, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (text == nullptr) return fail("out of memory reading column " + std::to_string(index));
  // The length is read after the text pointer because sqlite3_value_bytes then counts the UTF-8
  // form that sqlite3_value_text just produced.
  return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

}  // namespace

int Statement::column_count() const { return sqlite3_column_count(handle_); }

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(handle_, index) == SQLITE_NULL;
}

std::unexpected<std::string> Statement::column_type_error(int index) const {
  const char* name = sqlite3_column_name(handle_, index);
  // For example "invalid column type Real at index 2, name price"; the name can be null if SQLite
  // runs out of memory, hence "?".
  return fail(std::string("invalid column type ") + type_name(sqlite3_column_type(handle_, index)) +
              " at index " + std::to_string(index) + ", name " + (name != nullptr ? name : "?"));
}

Result<std::int64_t> Statement::column_int64(int index) const {
  sqlite3_value* value = sqlite3_column_value(handle_, index);
  // Strict: a REAL value, or a TEXT value such as "42", is a type error and is never converted.
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return column_type_error(index);
  return sqlite3_value_int64(value);
}

Result<double> Statement::column_double(int index) const {
  const int type = sqlite3_column_type(handle_, index);
  // An INTEGER value is allowed and converted, so 3 reads as 3.0.
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return column_type_error(index);
  return sqlite3_column_double(handle_, index);
}

Result<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(handle_, index) != SQLITE_TEXT) return column_type_error(index);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
}

Result<std::string_view> Statement::column_text_view(int index) const {
  sqlite3_value* value = sqlite3_column_value(handle_, index);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return column_type_error(index);
  return text_of(value, index);
}

Result<std::optional<std::string_view>> Statement::column_optional_text_view(int index) const {
  sqlite3_value* value = sqlite3_column_value(handle_, index);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return column_type_error(index);
  return text_of(value, index);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const {
  if (column_is_null(index)) return std::optional<std::int64_t>();
  return column_int64(index);
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::optional<std::string>();
  return column_text(index);
}

Result<Transaction> Transaction::begin(Database& db) {
  if (auto status = db.exec("BEGIN IMMEDIATE"); !status) return fail(status.error());
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Transaction::~Transaction() {
  // ROLLBACK is sent only while a transaction is still open, so it is skipped when SQLite has
  // already ended the transaction itself; any error here is dropped.
  if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  Database* db = db_;
  if (auto status = db->exec("COMMIT"); !status) return status;  // the destructor rolls back
  db_ = nullptr;
  return {};
}

namespace {

// Savepoints are taken once per step of a batch: their statements stay prepared.
Status run_cached(Database& db, std::string_view sql) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  return stmt->run();
}

}  // namespace

Result<Savepoint> Savepoint::begin(Database& db) {
  if (auto status = run_cached(db, "SAVEPOINT step"); !status) return fail(status.error());
  return Savepoint(&db);
}

Savepoint::Savepoint(Savepoint&& other) noexcept : db_(other.db_) {
  other.db_ = nullptr;
}

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE must follow
  // to remove it; failures of either are dropped.
  if (db_ != nullptr) {
    (void)run_cached(*db_, "ROLLBACK TO step");
    (void)run_cached(*db_, "RELEASE step");
  }
}

Status Savepoint::commit() {
  if (auto status = run_cached(*db_, "RELEASE step"); !status)
    return status;  // the destructor rolls back
  db_ = nullptr;
  return {};
}

}  // namespace ambertide::util::sqlite
