#include "store/observation_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>

#include "store/candidate_tables.h"
#include "util/files.h"

namespace ambertide::store {

namespace {

using util::fail;
using util::fail_with;
using util::Result;
using util::Status;
using util::sqlite::Database;

constexpr char configure_error[] = "could not configure the observation store: ";

// signals.association defaults to 'none', so inserts that omit it still satisfy NOT NULL.
constexpr char observation_tables[] =
    "CREATE TABLE IF NOT EXISTS signals ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " observed_at INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " device_key TEXT,"
    " device_name TEXT,"
    " category TEXT,"
    " association TEXT NOT NULL DEFAULT 'none',"
    " detail TEXT);"
    "CREATE INDEX IF NOT EXISTS signals_by_time ON signals(observed_at DESC);"
    "CREATE INDEX IF NOT EXISTS signals_by_device ON signals(device_key, observed_at DESC);"
    "CREATE TABLE IF NOT EXISTS watcher_log ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " at INTEGER NOT NULL,"
    " watcher TEXT NOT NULL,"
    " message TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL);";

// schema_version as stored: "+" then digits, up to 4 294 967 295; anything else is 0.
std::uint32_t parse_schema_version(std::string_view text) {
  // Examples: "2" and "+2" give 2; "+-2", "++2", "-2", "2x" and "4294967296", which from_chars
  // reports out of range, all give 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

Result<std::optional<std::string>> read_meta_on(Database& db, std::string_view key) {
  constexpr char error[] = "could not read store metadata: ";
  auto stmt = db.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return fail_with(error, stmt.error());
  if (auto bound = stmt->bind(1, key); !bound) return fail_with(error, bound.error());
  auto row = stmt->step();
  if (!row) return fail_with(error, row.error());
  // A missing key yields an empty optional rather than an error; only statement failures fail.
  if (!*row) return std::optional<std::string>();
  auto value = stmt->column_text(0);
  if (!value) return fail_with(error, value.error());
  return std::optional<std::string>(std::move(*value));
}

Status write_meta_on(Database& db, std::string_view key, std::string_view value) {
  constexpr char error[] = "could not write store metadata: ";
  // An upsert: a second write for the same key replaces the value instead of failing on the
  // primary key.
  auto stmt = db.prepare(
      "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return fail_with(error, stmt.error());
  if (auto bound = stmt->bind_all(key, value); !bound) return fail_with(error, bound.error());
  if (auto done = stmt->run(); !done) return fail_with(error, done.error());
  return {};
}

std::string newer_schema_error(std::uint32_t stored) {
  return "the observation store was written by a newer build (schema " + std::to_string(stored) +
         ", this build knows " + std::to_string(current_schema_version) + ")";
}

// A file written by a newer build is refused before anything is created or
// changed in it, so that build can still open it unharmed.
Status refuse_newer_schema(Database& db) {
  // Reading from a table that does not exist would fail to prepare, so a new file without meta
  // passes untouched. A version that fails to parse reads as 0 and passes here too;
  // settle_schema_version then treats it as version 0.
  auto stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  if (!stmt) return fail_with(configure_error, stmt.error());
  auto has_meta = stmt->step();
  if (!has_meta) return fail_with(configure_error, has_meta.error());
  if (!*has_meta) return {};
  auto stored = read_meta_on(db, "schema_version");
  if (!stored) return fail(stored.error());
  if (*stored && parse_schema_version(**stored) > current_schema_version) {
    return fail(newer_schema_error(parse_schema_version(**stored)));
  }
  return {};
}

// Runs after configure has created every table. No stored version means a fresh file, written as
// "2" at once. Version 0, which includes unreadable text, is set to 1 and falls through; version 1
// gets the candidate tables, whose IF NOT EXISTS makes creating them again harmless, and moves to
// 2.
Status settle_schema_version(Database& db) {
  auto stored = read_meta_on(db, "schema_version");
  if (!stored) return fail(stored.error());
  if (!*stored) return write_meta_on(db, "schema_version", "2");
  const std::uint32_t version = parse_schema_version(**stored);
  switch (version) {
    case 0:
      if (auto s = write_meta_on(db, "schema_version", "1"); !s) return s;
      [[fallthrough]];
    case 1:
      if (auto s = create_candidate_tables(db); !s) return s;
      return write_meta_on(db, "schema_version", "2");
    case 2:
      return {};
    default:
      return fail(newer_schema_error(version));
  }
}

// The resulting mode is read and ignored: a file that cannot use WAL keeps its
// mode. On failure `busy` tells whether another connection held the lock.
Status try_switch_to_wal(Database& db, bool& busy) {
  auto stmt = db.prepare("PRAGMA journal_mode = WAL");
  if (!stmt) {
    busy = db.error_code() == SQLITE_BUSY;
    return fail(stmt.error());
  }
  if (auto row = stmt->step(); !row) {
    busy = db.error_code() == SQLITE_BUSY;
    return fail(row.error());
  }
  return {};
}

// Switching a new file to WAL takes an exclusive lock, and SQLite answers busy
// there without running the busy handler, so a second connection opening the
// same new file at the same moment would fail at once. Retry until the busy
// timeout has passed, as every other statement waits.
Status switch_to_wal(Database& db) {
  using Clock = std::chrono::steady_clock;
  // Pauses run 1, 2, 4, 8, 16 and 32 ms, then 50 ms each, until busy_timeout_ms (5000) has passed;
  // any error other than busy fails on the first try.
  const auto deadline = Clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    bool busy = false;
    auto switched = try_switch_to_wal(db, busy);
    if (switched) return {};
    if (!busy || Clock::now() >= deadline) {
      return fail_with(configure_error, switched.error());
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Status configure(Database& db) {
  if (auto s = db.set_busy_timeout(busy_timeout_ms); !s)
    return fail_with(configure_error, s.error());
  if (auto s = refuse_newer_schema(db); !s) return s;
  if (auto s = switch_to_wal(db); !s) return s;
  // Both settings belong to the connection, so they are applied on every open.
  if (auto s = db.exec("PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;"); !s) {
    return fail_with(configure_error, s.error());
  }
  if (auto s = db.exec(observation_tables); !s) {
    return fail_with("could not create the observation tables: ", s.error());
  }
  if (auto s = create_candidate_tables(db); !s) return s;
  return settle_schema_version(db);
}

std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

Result<ObservationStore> open_store(const std::filesystem::path& path) {
  // SQLite's CREATE flag makes the file but not its folders; a bare file name has an empty parent
  // and skips this.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("could not create " + util::path_text(parent) + ": " + ec.message());
  }
  const std::string text = util::path_text(path);
  // NOMUTEX leaves out SQLite's own locking of the connection, which fits a store kept on one
  // thread; URI lets the path text be a file: URI.
  auto db = Database::open(
      text, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail("could not open the observation store at " + text + ": " + db.error());
  if (auto s = configure(*db); !s) return fail(s.error());  // dropping `db` closes it
  return ObservationStore(path, std::move(*db));
}

Result<std::optional<std::string>> read_meta(ObservationStore& store, std::string_view key) {
  return read_meta_on(store.connection(), key);
}

util::Status write_meta(ObservationStore& store, std::string_view key, std::string_view value) {
  return write_meta_on(store.connection(), key, value);
}

std::optional<std::int64_t> parse_meta_number(std::string_view text) {
  // Unlike the schema version this accepts "-": "-5" gives -5 and "+5" gives 5, while "+-5",
  // "++5", "" and "5 " give nothing, as does a value outside 64 bits.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint64_t store_size_bytes(const ObservationStore& store) {
  // The WAL file is the database path with "-wal" appended, the name SQLite gives it.
  auto wal = store.path();
  wal += "-wal";
  return file_size_or_zero(store.path()) + file_size_or_zero(wal);
}

void checkpoint_wal(ObservationStore& store) {
  // When the checkpoint completes, TRUNCATE also cuts the WAL file to zero bytes, which
  // store_size_bytes then reflects.
  auto stmt = store.connection().prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (stmt) (void)stmt->step();
}

}  // namespace ambertide::store
