/*
 * Creates the suggestion tables and keeps them bounded. prune_candidates runs its steps in one
 * transaction through the `change` helper: expiry of stale open suggestions, two age-based
 * deletions, a row cap, then a sweep of link rows whose suggestion is gone. clear_candidates
 * reuses the helper and the sweep inside the caller's transaction. The status lists from the
 * header keep every statement agreeing on which statuses count as open, closed or confirmed.
 */
#include "store/candidate_tables.h"

#include <string>

#include "store/observation_store.h"
#include "util/saturating.h"

namespace ambertide::store {

namespace {

using util::fail_with;
using util::Result;
using util::Status;
using util::sqlite::Database;

// Every age below is a whole number of days in milliseconds, so `now` and the stored times are in
// milliseconds.
constexpr std::int64_t day_ms = 86'400'000;

constexpr char candidate_tables[] =
    "CREATE TABLE IF NOT EXISTS candidates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " device_key TEXT NOT NULL,"
    " device_name TEXT,"
    " device_category TEXT,"
    " detector TEXT NOT NULL,"
    " window_start INTEGER NOT NULL,"
    " window_end INTEGER NOT NULL,"
    " suggested_seconds INTEGER NOT NULL,"
    " suggested_category TEXT,"
    " tier TEXT NOT NULL,"
    " reasons TEXT NOT NULL,"
    " counts TEXT NOT NULL,"
    " ruleset_version TEXT NOT NULL,"
    " status TEXT NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL,"
    " presented_at INTEGER,"
    " resolved_at INTEGER,"
    " user_seconds INTEGER,"
    " user_category TEXT,"
    " user_outcome TEXT,"
    " event_id TEXT,"
    " uploaded_at INTEGER,"
    " resolution TEXT);"
    "CREATE INDEX IF NOT EXISTS candidates_by_status ON candidates(status, updated_at DESC);"
    "CREATE INDEX IF NOT EXISTS candidates_by_device ON candidates(device_key, window_end DESC);"
    "CREATE TABLE IF NOT EXISTS candidate_signals ("
    " candidate_id INTEGER NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,"
    " signal_id INTEGER NOT NULL,"
    " PRIMARY KEY (candidate_id, signal_id));"
    // Finding the suggestion that holds a signal must not scan every link;
    // created here, on every open, so files made before it gain it too.
    "CREATE INDEX IF NOT EXISTS candidate_signals_by_signal ON candidate_signals(signal_id);";

// ON DELETE CASCADE acts only on a connection with foreign keys on, so this sweep removes links
// that a deletion left behind without it.
constexpr char delete_orphan_links[] =
    "DELETE FROM candidate_signals WHERE candidate_id NOT IN (SELECT id FROM candidates)";

// Runs one statement with its parameters and returns the number of rows it changed.
template <typename... Args>
Result<std::uint64_t> change(Database& db, const std::string& sql, const Args&... args) {
  // A failure at prepare, bind or run returns its error without a prefix; db.changes() is read
  // right after run, so it counts this statement's rows alone.
  auto stmt = db.prepare(sql);
  if (!stmt) return util::fail(stmt.error());
  if (auto bound = stmt->bind_all(args...); !bound) return util::fail(bound.error());
  if (auto done = stmt->run(); !done) return util::fail(done.error());
  return static_cast<std::uint64_t>(db.changes());
}

// Expiry runs first and stamps resolved_at with `now`, so a row expired in this pass is not
// deleted by the 14-day step at once. Example: with now at day 20, an open row created on day 12
// (before day 13) becomes expired and stays until now passes day 34.
Result<CandidatePruneCounts> prune_in_transaction(Database& db, std::int64_t now) {
  CandidatePruneCounts counts;
  auto expired = change(db,
                        std::string("UPDATE candidates SET status = 'expired', resolved_at = ?1, "
                                    "updated_at = ?1\n                     WHERE status IN (") +
                            open_statuses_sql + ") AND created_at < ?2",
                        now, util::sat_sub(now, 7 * day_ms));
  if (!expired) return util::fail(expired.error());
  counts.expired = *expired;

  // COALESCE falls back to updated_at when a closed row has no resolved_at.
  auto closed =
      change(db,
             std::string("DELETE FROM candidates WHERE status IN (") + closed_statuses_sql +
                 ")\n                     AND COALESCE(resolved_at, updated_at) < ?1",
             util::sat_sub(now, 14 * day_ms));
  if (!closed) return util::fail(closed.error());

  // Confirmations never uploaded have uploaded_at NULL and are kept here whatever their age.
  auto uploaded =
      change(db,
             std::string("DELETE FROM candidates WHERE status IN (") + confirmed_statuses_sql +
                 ")\n                     AND uploaded_at IS NOT NULL AND uploaded_at < ?1",
             util::sat_sub(now, 30 * day_ms));
  if (!uploaded) return util::fail(uploaded.error());

  // Open suggestions and confirmations not yet uploaded sort first; the latter are
  // never removed by the cap, since deleting them would lose the user's confirmation.
  auto capped =
      change(db,
             std::string("DELETE FROM candidates WHERE id IN (\n"
                         "                        SELECT id FROM candidates ORDER BY\n"
                         "                            CASE WHEN status IN (") +
                 open_statuses_sql + ")\n                                  OR (status IN (" +
                 confirmed_statuses_sql +
                 ") AND uploaded_at IS NULL)\n"
                 "                                 THEN 1 ELSE 0 END DESC,\n"
                 "                            created_at DESC, id DESC\n"
                 "                        LIMIT -1 OFFSET ?1)\n"
                 "                     AND NOT (status IN (" +
                 confirmed_statuses_sql + ") AND uploaded_at IS NULL)",
             max_candidate_rows);
  // LIMIT -1 in the subquery means no limit, so it picks every row past the first
  // max_candidate_rows, and open suggestions past that point are deleted too. Example: 2300 rows,
  // 2100 of them open, picks the 100 oldest open rows and the 200 others.
  if (!capped) return util::fail(capped.error());
  // The expired rows are counted apart, since they are updated rather than removed.
  counts.deleted = *closed + *uploaded + *capped;

  // Swept last, after all three deletions, so one pass covers the links of rows removed by any of
  // them.
  if (auto links = change(db, delete_orphan_links); !links) return util::fail(links.error());
  return counts;
}

}  // namespace

// SQLite keeps this setting per connection, so it is set on each call before the tables exist; the
// connection's later deletions then cascade to candidate_signals.
Status create_candidate_tables(Database& db) {
  if (auto s = db.exec("PRAGMA foreign_keys = ON;"); !s) {
    return fail_with("could not configure the candidate tables: ", s.error());
  }
  if (auto s = db.exec(candidate_tables); !s) {
    return fail_with("could not create the candidate tables: ", s.error());
  }
  return {};
}

Result<CandidatePruneCounts> prune_candidates(ObservationStore& store, std::int64_t now) {
  constexpr char error[] = "could not prune candidates: ";
  Database& db = store.connection();
  // The commit runs only when every step succeeded; an error from any step returns before it.
  auto tx = util::sqlite::Transaction::begin(db);
  if (!tx) return fail_with(error, tx.error());
  auto counts = prune_in_transaction(db, now);
  if (!counts) return fail_with(error, counts.error());
  if (auto s = tx->commit(); !s) return fail_with(error, s.error());
  return counts;
}

Status clear_candidates(Database& db) {
  constexpr char error[] = "could not clear candidates: ";
  // Confirmed suggestions stay whether uploaded or not; open and closed ones all go.
  if (auto s = change(db, std::string("DELETE FROM candidates WHERE status NOT IN (") +
                              confirmed_statuses_sql + ")");
      !s) {
    return fail_with(error, s.error());
  }
  if (auto s = change(db, delete_orphan_links); !s) return fail_with(error, s.error());
  return {};
}

}  // namespace ambertide::store
