/*
 * Runs the store's insert and read work directly through the SQLite C API. raw_rows turns signals
 * into RawRow values with kind and association as names, raw_record inserts them in transactions,
 * and raw_read copies rows back into records. Each of the two opens its own connection through
 * open_raw and closes it before returning, and check turns any SQLite code other than OK, DONE or
 * ROW into std::runtime_error.
 */
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace ambertide::bench {

namespace {

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // Prefers the connection's message; when opening left no handle, only the code's generic text
    // is available.
    throw std::runtime_error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
}

sqlite3* open_raw(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db);
  check(sqlite3_exec(db,
                     "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; "
                     "PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;",
                     nullptr, nullptr, nullptr),
        db);
  return db;
}

void bind_text(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    // SQLITE_STATIC means SQLite does not copy the text, so the string must stay alive and
    // unchanged until the statement is stepped.
    sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

std::vector<RawRow> raw_rows(const std::vector<store::Signal>& signals) {
  std::vector<RawRow> rows;
  rows.reserve(signals.size());
  for (const auto& s : signals) {
    rows.push_back(RawRow{s.observed_at, std::string(store::signal_kind_name(s.kind)), s.source,
                          s.device_key, s.device_name, s.category,
                          std::string(store::association_name(s.association)), s.detail});
  }
  return rows;
}

void raw_record(const std::filesystem::path& file, const std::vector<RawRow>& rows,
                std::size_t batch) {
  sqlite3* db = open_raw(file);
  // Expects batch above zero, since first advances by batch; 20 000 rows with a batch of 10 make 2
  // 000 transactions, each preparing the insert once.
  for (std::size_t first = 0; first < rows.size(); first += batch) {
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO signals (observed_at, kind, source, device_key, "
                             "device_name, category, association, detail) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                             -1, &stmt, nullptr),
          db);
    const std::size_t end = std::min(rows.size(), first + batch);
    for (std::size_t i = first; i < end; ++i) {
      const RawRow& r = rows[i];
      std::optional<std::string> detail;
      // The serialised detail lives in this local until after sqlite3_step, as the static binding
      // requires.
      if (r.detail) detail = r.detail->dump();
      sqlite3_bind_int64(stmt, 1, r.observed_at);
      bind_text(stmt, 2, r.kind);
      bind_text(stmt, 3, r.source);
      bind_text(stmt, 4, r.device_key);
      bind_text(stmt, 5, r.device_name);
      bind_text(stmt, 6, r.category);
      bind_text(stmt, 7, r.association);
      bind_text(stmt, 8, detail);
      check(sqlite3_step(stmt), db);
      // Reset keeps the bindings, but all eight columns are bound again for the next row, so
      // nothing carries over from the previous one.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  sqlite3_close(db);
}

std::uint64_t raw_read(const std::filesystem::path& file, bool newest_first, std::int64_t limit) {
  sqlite3* db = open_raw(file);
  sqlite3_stmt* stmt = nullptr;
  const char* sql = newest_first
                        ? "SELECT id, observed_at, kind, source, device_key, device_name, "
                          "category, association, detail FROM signals "
                          "ORDER BY observed_at DESC, id DESC LIMIT ?1"
                        : "SELECT id, observed_at, kind, source, device_key, device_name, "
                          "category, association, detail FROM signals ORDER BY id LIMIT ?1";
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
  sqlite3_bind_int64(stmt, 1, limit);
  // Each row lands in a record of its own, as any program that reads rows keeps them.
  struct Row {
    std::int64_t id = 0;
    std::int64_t observed_at = 0;
    std::string columns[7];
    bool null[7] = {};
  };
  std::vector<Row> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    row.id = sqlite3_column_int64(stmt, 0);
    row.observed_at = sqlite3_column_int64(stmt, 1);
    for (int c = 2; c < 9; ++c) {
      // Text is fetched before sqlite3_column_bytes so the byte count belongs to that text; a NULL
      // column gives a null pointer and is only flagged.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.null[c - 2] = text == nullptr;
      if (text != nullptr) {
        row.columns[c - 2].assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      }
    }
  }
  std::uint64_t seen = rows.size();
  // columns[6] holds detail (result column 8), so the sum is the row count plus every id plus each
  // detail's byte length.
  for (const Row& row : rows) seen += static_cast<std::uint64_t>(row.id) + row.columns[6].size();
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return seen;
}

}  // namespace ambertide::bench
