/*
 * Reads and writes suggestion rows in the candidates table and their evidence links in
 * candidate_signals through the store's SQLite connection. Every row read goes through
 * select_candidates, which joins a caller's condition and order onto the fixed column list, binds
 * the parameters, and decodes each row with RowReader and candidate_from_row. Rows that fail to
 * decode are dropped rather than failing the read. Status changes build their UPDATE text and
 * values side by side and run through run_change, which reports the connection's change count. The
 * pipeline's cursor is kept under a meta key, and read_signals_after pages through signals with
 * ids above it.
 */
#include "suggest/candidate_store.h"

#include <algorithm>

#include "store/signal_records.h"
#include "suggest/candidate_sql.h"
#include "util/saturating.h"
#include "util/utf.h"

namespace ambertide::suggest {

namespace {

using store::Signal;
using util::fail;
using util::fail_with;
using util::Result;
using util::Status;
using util::sqlite::Statement;

// The prefix on every failure message from select_candidates.
constexpr char read_error[] = "could not read candidates: ";
constexpr char suggest_cursor_key[] = "suggest_cursor";

// candidate_from_row reads these columns by position 0 to 24, so adding or moving a column means
// changing those indices too. The last column is the linked signal ids as comma-separated text,
// and it is NULL when the candidate has no links.
constexpr char candidate_columns[] =
    "c.id, c.device_key, c.device_name, c.device_category, c.detector, c.window_start, "
    "c.window_end, c.suggested_seconds, c.suggested_category, c.tier, c.reasons, c.counts, "
    "c.ruleset_version, c.status, c.created_at, c.updated_at, c.presented_at, c.resolved_at, "
    "c.user_seconds, c.user_category, c.user_outcome, c.event_id, c.uploaded_at, c.resolution, "
    "(SELECT group_concat(signal_id) FROM candidate_signals WHERE candidate_id = c.id)";

// Reads typed columns and keeps the first type error, so a row reads in one go.
class RowReader {
 public:
  // Holds only a reference, so the reader must not outlive the current row of the statement.
  explicit RowReader(const Statement& row) : row_(row) {}

  std::int64_t i64(int column) { return take(row_.column_int64(column)); }
  std::string text(int column) { return take(row_.column_text(column)); }
  std::optional<std::int64_t> optional_i64(int column) {
    return take(row_.column_optional_int64(column));
  }
  std::optional<std::string> optional_text(int column) {
    return take(row_.column_optional_text(column));
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  // Keeps the first error only and returns a default T, so every column can be read before the
  // caller checks error() once.
  template <typename T>
  T take(Result<T> value) {
    if (value) return std::move(*value);
    if (!error_) error_ = std::move(value.error());
    return T{};
  }

  const Statement& row_;
  std::optional<std::string> error_;
};

// group_concat's text: pieces that are not integers are dropped.
std::vector<std::int64_t> parse_id_list(const std::optional<std::string>& text) {
  std::vector<std::int64_t> ids;
  if (!text) return ids;
  std::string_view rest = *text;
  // For example, "3,1,x,3" gives the pieces 3, 1, x and 3. The x is dropped and the rest becomes
  // [1, 3] after the sort below.
  while (true) {
    const std::size_t comma = rest.find(',');
    if (const auto id = store::parse_meta_number(util::trim_unicode(rest.substr(0, comma)))) {
      ids.push_back(*id);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Sorting and removing repeats give the ascending, repeat-free order that Candidate::signal_ids
  // promises, whatever order group_concat produced.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A row of candidate_columns; nothing when a name or a JSON column does not decode.
Result<std::optional<Candidate>> candidate_from_row(const Statement& row) {
  RowReader r(row);
  Candidate c;
  c.id = r.i64(0);
  c.device_key = r.text(1);
  c.device_name = r.optional_text(2);
  c.device_category = r.optional_text(3);
  const std::string detector = r.text(4);
  c.window_start = r.i64(5);
  c.window_end = r.i64(6);
  c.suggested_seconds = r.i64(7);
  c.suggested_category = r.optional_text(8);
  const std::string tier = r.text(9);
  const std::string reasons = r.text(10);
  const std::string counts = r.text(11);
  c.ruleset_version = r.text(12);
  const std::string status = r.text(13);
  c.created_at = r.i64(14);
  c.updated_at = r.i64(15);
  c.presented_at = r.optional_i64(16);
  c.resolved_at = r.optional_i64(17);
  c.user_seconds = r.optional_i64(18);
  c.user_category = r.optional_text(19);
  c.user_outcome = r.optional_text(20);
  c.event_id = r.optional_text(21);
  c.uploaded_at = r.optional_i64(22);
  c.resolution = r.optional_text(23);
  const auto links = r.optional_text(24);
  // A column type error fails the whole read with its message. This differs from a name or JSON
  // that does not decode, which only skips the row.
  if (r.error()) return fail(*r.error());

  const auto parsed_detector = parse_detector(detector);
  const auto parsed_tier = parse_tier(tier);
  const auto parsed_status = parse_candidate_status(status);
  auto parsed_reasons = decode_reasons(reasons);
  const auto parsed_counts = decode_counts(counts);
  // Returns an empty optional rather than an error, so select_candidates drops this row and keeps
  // reading.
  if (!parsed_detector || !parsed_tier || !parsed_status || !parsed_reasons || !parsed_counts) {
    return std::optional<Candidate>();
  }
  c.detector = *parsed_detector;
  c.tier = *parsed_tier;
  c.status = *parsed_status;
  c.reasons = std::move(*parsed_reasons);
  c.counts = *parsed_counts;
  c.signal_ids = parse_id_list(links);
  return std::optional<Candidate>(std::move(c));
}

// Runs a changing statement and returns how many rows it changed.
Result<std::uint64_t> run_change(ObservationStore& store, const std::string& sql,
                                 std::span<const SqlValue> values) {
  // Prepared fresh on each call rather than cached.
  auto stmt = store.connection().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = sql::bind_values(*stmt, 1, values); !bound) return fail(bound.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  // changes() counts the rows changed by the most recent statement on the connection, so it must
  // be read right after run() with no other statement in between.
  return static_cast<std::uint64_t>(store.connection().changes());
}

}  // namespace

namespace sql {

// For example, 3 gives "?, ?, ?" and 0 gives an empty string. Callers guard against the empty case
// before pasting the result into "IN (...)".
std::string placeholders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// std::visit picks the int64 or the string overload of bind. The values must be in placeholder
// order. On the first failure it returns, and the values bound before it stay bound.
Status bind_values(Statement& stmt, int first, std::span<const SqlValue> values) {
  int index = first;
  for (const SqlValue& value : values) {
    auto bound = std::visit([&](const auto& v) { return stmt.bind(index, v); }, value);
    if (!bound) return bound;
    ++index;
  }
  return {};
}

// Binds ids one by one from index first and stops at the first failure.
Status bind_ids(Statement& stmt, int first, std::span<const std::int64_t> ids) {
  int index = first;
  for (std::int64_t id : ids) {
    if (auto bound = stmt.bind(index++, id); !bound) return bound;
  }
  return {};
}

}  // namespace sql

// condition and order are pasted into the SQL unescaped, so they must be fixed text or
// status_set_sql names. Any variable value goes through params, which are bound from ?1.
Result<std::vector<Candidate>> select_candidates(ObservationStore& store,
                                                 std::string_view condition, std::string_view order,
                                                 std::span<const SqlValue> params) {
  std::string text = std::string("SELECT ") + candidate_columns + " FROM candidates AS c WHERE ";
  text.append(condition).append(" ORDER BY ").append(order);
  // Callers pass fixed texts, so the cache holds one statement per caller.
  auto stmt = store.connection().prepare_cached(text);
  if (!stmt) return fail_with(read_error, stmt.error());
  if (auto bound = sql::bind_values(*stmt, 1, params); !bound) {
    return fail_with(read_error, bound.error());
  }
  std::vector<Candidate> candidates;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(read_error, row.error());
    // A successful step with no row means the result set is finished.
    if (!*row) break;
    auto candidate = candidate_from_row(*stmt);
    if (!candidate) return fail_with(read_error, candidate.error());
    // Rows whose names, reasons or counts do not decode are skipped here.
    if (*candidate) candidates.push_back(std::move(**candidate));
  }
  return candidates;
}

// A row with this id that does not decode reads as not found, the same as a missing row.
Result<std::optional<Candidate>> get_candidate(ObservationStore& store, std::int64_t id) {
  const SqlValue params[] = {id};
  auto found = select_candidates(store, "c.id = ?", "c.id", params);
  if (!found) return fail(found.error());
  if (found->empty()) return std::optional<Candidate>();
  return std::optional<Candidate>(std::move(found->front()));
}

Result<std::vector<Candidate>> list_candidates(ObservationStore& store,
                                               std::span<const CandidateStatus> statuses) {
  // Returns an empty list without querying, so no "IN ()" text is ever built.
  if (statuses.empty()) return std::vector<Candidate>();
  // The id order breaks ties between equal window ends, so the list order is repeatable.
  return select_candidates(store, "c.status IN (" + status_set_sql(statuses) + ")",
                           "c.window_end DESC, c.id DESC", {});
}

Result<std::vector<Candidate>> list_candidates_to_upload(ObservationStore& store) {
  return select_candidates(store,
                           "c.status IN (" + status_set_sql(confirmed_statuses) +
                               ") AND c.event_id IS NOT NULL AND c.uploaded_at IS NULL",
                           "c.resolved_at ASC, c.id ASC", {});
}

// Counts every row with an open status, including any that select_candidates would skip as
// undecodable.
Result<std::uint64_t> count_open_candidates(ObservationStore& store) {
  constexpr char error[] = "could not count candidates: ";
  auto count = store.connection().query_int64(
      "SELECT COUNT(*) FROM candidates WHERE status IN (" + status_set_sql(open_statuses) + ")");
  if (!count) return fail_with(error, count.error());
  return static_cast<std::uint64_t>(*count);
}

Result<bool> update_candidate(ObservationStore& store, std::int64_t id,
                              std::span<const CandidateStatus> allowed, CandidateStatus status,
                              std::int64_t now, const CandidateUpdate& update) {
  // An empty allowed set writes nothing and reports no change.
  if (allowed.empty()) return false;
  // values stays parallel to the placeholders in assignments. The status and time come first, the
  // optional columns follow, and the id comes last for the WHERE clause.
  std::string assignments = "status = ?, updated_at = ?";
  std::vector<SqlValue> values = {std::string(candidate_status_name(status)), now};
  // Moving to any status outside ready and presented also stamps resolved_at with now.
  if (!is_open_status(status)) {
    assignments += ", resolved_at = ?";
    values.emplace_back(now);
  }
  // Only present fields are written. An absent field leaves its column as stored, so this function
  // never sets a column back to NULL.
  const auto assign = [&](const char* column, const auto& field) {
    if (!field) return;
    assignments.append(", ").append(column).append(" = ?");
    values.emplace_back(*field);
  };
  assign("user_seconds", update.user_seconds);
  assign("user_category", update.user_category);
  assign("user_outcome", update.user_outcome);
  assign("event_id", update.event_id);
  assign("resolution", update.resolution);
  values.emplace_back(id);

  auto changed = run_change(store,
                            "UPDATE candidates SET " + assignments +
                                " WHERE id = ? AND status IN (" + status_set_sql(allowed) + ")",
                            values);
  if (!changed) return fail_with("could not update the candidate: ", changed.error());
  // For example, a row that exists but whose status is not in allowed changes 0 rows, so the
  // result is false rather than an error.
  return *changed == 1;
}

Result<std::uint64_t> mark_candidates_presented(ObservationStore& store,
                                                std::span<const std::int64_t> ids,
                                                std::int64_t now) {
  // Returns 0 without running a statement, so an empty "IN ()" is never built.
  if (ids.empty()) return std::uint64_t{0};
  // The two times fill presented_at and updated_at. The ids then fill the anonymous placeholders
  // that follow: for ids {7, 9}, "IN (?, ?)" takes 7 and 9 as parameters 3 and 4.
  std::vector<SqlValue> values = {now, now};
  values.insert(values.end(), ids.begin(), ids.end());
  auto changed =
      run_change(store,
                 "UPDATE candidates SET status = 'presented', presented_at = ?, updated_at = ?\n"
                 "             WHERE status = 'ready' AND id IN (" +
                     sql::placeholders(ids.size()) + ")",
                 values);
  if (!changed) return fail_with("could not mark the candidates presented: ", changed.error());
  // Ids that are missing or not ready are left out of the count.
  return changed;
}

Status mark_candidate_uploaded(ObservationStore& store, std::int64_t id, std::int64_t now) {
  const SqlValue values[] = {now, id};
  // ?1 appears twice, so both columns get the same time. There is no status condition, and an id
  // with no row still returns success because the change count is not checked.
  auto changed = run_change(
      store, "UPDATE candidates SET uploaded_at = ?1, updated_at = ?1 WHERE id = ?2", values);
  if (!changed) return fail_with("could not mark the candidate uploaded: ", changed.error());
  return {};
}

Status link_candidate_signals(ObservationStore& store, std::int64_t candidate_id,
                              std::span<const std::int64_t> signal_ids) {
  constexpr char error[] = "could not link the candidate's evidence: ";
  // Up to link_group links per statement: running a statement costs more than
  // the row it inserts. Each row is still ignored on its own when it is there.
  constexpr std::size_t link_group = 16;
  std::string sql;
  while (!signal_ids.empty()) {
    const std::size_t rows = std::min(signal_ids.size(), link_group);
    // Every row shares ?1 for the candidate id, and the signal ids run from ?2. For 3 rows the
    // text is "(?1, ?2), (?1, ?3), (?1, ?4)".
    sql = "INSERT OR IGNORE INTO candidate_signals (candidate_id, signal_id) VALUES (?1, ?2)";
    for (std::size_t i = 1; i < rows; ++i) sql += ", (?1, ?" + std::to_string(i + 2) + ")";
    auto stmt = store.connection().prepare_cached(sql);
    if (!stmt) return fail_with(error, stmt.error());
    // Each step runs only if the one before succeeded, so one failure check covers the bind and
    // the run.
    Status done = stmt->bind(1, candidate_id);
    if (done) done = sql::bind_ids(*stmt, 2, signal_ids.first(rows));
    if (done) done = stmt->run();
    if (!done) return fail_with(error, done.error());
    // This function opens no transaction. If a later group fails, the groups already inserted stay
    // written unless the caller wrapped the call in a transaction.
    signal_ids = signal_ids.subspan(rows);
  }
  return {};
}

Result<std::vector<Signal>> candidate_evidence(ObservationStore& store, std::int64_t id) {
  constexpr char error[] = "could not read the candidate's evidence: ";
  std::string columns;
  // Prefixes each column with "s." by splitting on ", ": "id, observed_at" becomes "s.id,
  // s.observed_at". This relies on SIGNAL_COLUMNS separating names with exactly ", ".
  for (std::string_view rest = store::SIGNAL_COLUMNS; !rest.empty();) {
    const std::size_t comma = rest.find(", ");
    columns.append(columns.empty() ? "s." : ", s.").append(rest.substr(0, comma));
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 2);
  }
  // The inner join drops links whose signal row is no longer stored.
  auto stmt = store.connection().prepare("SELECT " + columns +
                                         " FROM candidate_signals AS cs\n"
                                         "             JOIN signals AS s ON s.id = cs.signal_id\n"
                                         "             WHERE cs.candidate_id = ?1\n"
                                         "             ORDER BY s.observed_at ASC, s.id ASC");
  if (!stmt) return fail_with(error, stmt.error());
  if (auto bound = stmt->bind(1, id); !bound) return fail_with(error, bound.error());
  auto signals = store::collect_signals(*stmt);
  if (!signals) return fail_with(error, signals.error());
  return signals;
}

Result<std::int64_t> load_suggest_cursor(ObservationStore& store) {
  auto text = store::read_meta(store, suggest_cursor_key);
  if (!text) return fail(text.error());
  // A missing key gives 0. Text that does not parse as a number also gives 0, through value_or.
  if (!*text) return std::int64_t{0};
  return store::parse_meta_number(**text).value_or(0);
}

Status save_suggest_cursor(ObservationStore& store, std::int64_t id) {
  // Stored as decimal text, which load_suggest_cursor reads back with parse_meta_number.
  return store::write_meta(store, suggest_cursor_key, std::to_string(id));
}

Result<SignalBatch> read_signals_after(ObservationStore& store, std::int64_t cursor,
                                       std::uint64_t limit) {
  constexpr char error[] = "could not read observations: ";
  auto stmt =
      store.connection().prepare_cached(std::string("SELECT ") + store::SIGNAL_COLUMNS +
                                        " FROM signals WHERE id > ?1 ORDER BY id ASC LIMIT ?2");
  if (!stmt) return fail_with(error, stmt.error());
  // The cursor binds to ?1 and the limit to ?2. The limit is first capped to the int64 range that
  // SQLite can bind.
  if (auto bound = stmt->bind_all(cursor, util::cap_to_i64(limit)); !bound) {
    return fail_with(error, bound.error());
  }
  SignalBatch batch;
  // Room for a usual batch up front, so the rows are not moved as it grows.
  batch.signals.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 1024)));
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(error, row.error());
    if (!*row) break;
    // Takes column 0 as the row id and records it before decoding, so last_id advances even when
    // the row is later dropped.
    auto id = stmt->column_int64(0);
    if (!id) return fail_with(error, id.error());
    batch.last_id = *id;
    // Counts every row read, so rows can exceed signals.size() when some rows do not decode.
    ++batch.rows;
    // An undecodable row still moves the cursor past it.
    auto kept = store::read_signal_row(*stmt, batch.signals.emplace_back());
    if (!kept) return fail_with(error, kept.error());
    // A row that reads without error but is not kept gives back its slot. A read error fails the
    // whole batch.
    if (!*kept) batch.signals.pop_back();
  }
  // When no row is above the cursor, last_id is empty and rows is 0.
  return batch;
}

}  // namespace ambertide::suggest
