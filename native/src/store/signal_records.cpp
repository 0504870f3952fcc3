/*
 * Records signals into the observation store's SQLite tables and reads them back, along with
 * per-kind and per-device summaries, a watcher log, pruning and clearing. Writes sanitize each
 * detail object and store it as compact JSON; reads go through read_signal_row, which parses the
 * kind and association and skips rows whose texts it does not know. Stored detail text is first
 * tried with a small flat reader and only falls back to a full JSON parse when that reader gives
 * up, both paths keeping the same entries. Pruning runs in bounded transactions so a caller's stop
 * test can end it between pieces without losing committed progress.
 */
#include "store/signal_records.h"

#include <algorithm>

#include "store/candidate_tables.h"
#include "util/json.h"
#include "util/saturating.h"
#include "util/utf.h"

namespace ambertide::store {

namespace {

using util::fail;
using util::fail_with;
using util::Result;
using util::Status;
using util::sqlite::Statement;
using util::sqlite::Transaction;

// Used to turn retention days into a millisecond span for the prune cutoff.
constexpr std::int64_t day_ms = 86'400'000;

template <typename... Args>
Result<Statement> prepare_bound(ObservationStore& store, std::string_view sql, const Args&... args) {
  return store.connection().prepare_bound(sql, args...);
}

template <typename... Args>
Result<std::uint64_t> run_changes(ObservationStore& store, std::string_view sql,
                                  const Args&... args) {
  auto stmt = prepare_bound(store, sql, args...);
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->run(); !done) return fail(done.error());
  return static_cast<std::uint64_t>(store.connection().changes());
}

// One piece of a prune, in one transaction: signals older than the cutoff
// first, then those past the newest `keep`, at most prune_piece_signals in
// all. The piece that finds fewer is the last one and also cuts the log.
Result<PruneOutcome> prune_piece(ObservationStore& store, std::int64_t cutoff, std::uint64_t keep) {
  // Every delete of this piece takes effect together only at the commit below.
  auto tx = Transaction::begin(store.connection());
  if (!tx) return fail(tx.error());
  auto old = run_changes(store,
                         "DELETE FROM signals WHERE id IN (SELECT id FROM signals "
                         "WHERE observed_at < ?1 LIMIT ?2)",
                         cutoff, prune_piece_signals);
  if (!old) return fail(old.error());
  PruneOutcome piece{*old, false};
  // Example: with a piece limit of 1000 and 400 old rows deleted, room is 600; if the old delete
  // used the whole limit, room is 0, the excess step is skipped and finished stays false, so
  // another piece follows.
  const auto room = prune_piece_signals - static_cast<std::int64_t>(piece.deleted);
  if (room > 0) {
    // OFFSET ?1 skips the newest `keep` rows, so only rows beyond them are deleted, at most room
    // of them; keep is capped because SQLite binds signed 64-bit values.
    auto excess = run_changes(store,
                              "DELETE FROM signals WHERE id IN (SELECT id FROM signals ORDER BY "
                              "observed_at DESC, id DESC LIMIT ?2 OFFSET ?1)",
                              util::cap_to_i64(keep), room);
    if (!excess) return fail(excess.error());
    piece.deleted += *excess;
    // Fewer deleted than room means both deletes ran out of rows: the old delete stopped short of
    // its limit and no excess is left.
    piece.finished = *excess < static_cast<std::uint64_t>(room);
  }
  if (piece.finished) {
    // Trimming the log only on the finishing piece runs it once per complete prune rather than
    // once per piece.
    auto log = run_changes(store,
                           "DELETE FROM watcher_log WHERE id NOT IN (SELECT id FROM watcher_log "
                           "ORDER BY at DESC, id DESC LIMIT ?1)",
                           watcher_log_rows_to_keep);
    if (!log) return fail(log.error());
  }
  if (auto s = tx->commit(); !s) return fail(s.error());
  return piece;
}

// Reads the compact flat object that recording writes: allowed keys in byte
// order, each once, and values that are literals, integers or plain printable
// ASCII texts. Entries sanitize_details would drop are dropped as they are
// read. Anything else (spaces, escapes, fractions, other bytes, another key, a
// repeated key) is nothing, and the caller parses the text in full; so
// whatever this returns, the full parse and filter return too.
class FlatDetailReader {
 public:
  // Holds only a view, so the text must outlive the reader.
  explicit FlatDetailReader(std::string_view text) : text_(text) {}

  std::optional<nlohmann::json> read() {
    // An empty object "{}" is read as such; read_detail then turns it into nothing.
    if (!take('{')) return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    if (take('}')) return at_end() ? std::optional(std::move(object)) : std::nullopt;
    // The 23 allowed keys fit in 32 bits; a key's bit is its position in SIGNAL_DETAIL_KEYS.
    std::uint32_t seen = 0;  // a bit per allowed key
    auto& entries = object.get_ref<nlohmann::json::object_t&>();
    do {
      const auto key = plain_string();
      if (!key || !take(':')) return std::nullopt;
      const auto found =
          std::lower_bound(SIGNAL_DETAIL_KEYS.begin(), SIGNAL_DETAIL_KEYS.end(), *key);
      // A key outside the allow-list makes the whole text go to the full parse, which drops that
      // entry.
      if (found == SIGNAL_DETAIL_KEYS.end() || *found != *key) return std::nullopt;
      const auto bit = std::uint32_t{1} << (found - SIGNAL_DETAIL_KEYS.begin());
      // A repeated key goes to the full parse too, so the parser's own rule decides which value
      // counts.
      if ((seen & bit) != 0) return std::nullopt;
      seen |= bit;
      // Nested objects and arrays are not scalars here, so they also send the text to the full
      // parse.
      auto value = scalar();
      if (!value) return std::nullopt;
      // Keys come in byte order, so each lands at the end of the map.
      if (keeps_detail_value(*value)) entries.emplace_hint(entries.end(), *key, std::move(*value));
    } while (take(','));
    // Trailing characters after the closing brace, even white space, reject the fast path.
    if (!take('}') || !at_end()) return std::nullopt;
    return object;
  }

 private:
  bool at_end() const { return pos_ == text_.size(); }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Matches a literal prefix only; "trueX" takes "true" and then fails on the following separator
  // check.
  bool take(std::string_view word) {
    if (!text_.substr(pos_).starts_with(word)) return false;
    pos_ += word.size();
    return true;
  }

  // The returned view excludes the quotes; control characters, bytes outside printable ASCII and
  // backslashes reject the string, so no escape ever needs decoding.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = pos_;
    for (; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (c == '"') return text_.substr(start, pos_++ - start);
      if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
    }
    return std::nullopt;
  }

  // Up to 18 digits: an integer that fits either sign with room to spare.
  std::optional<nlohmann::json> integer() {
    const bool negative = take('-');
    const std::size_t start = pos_;
    std::uint64_t n = 0;
    // Runs longer than 18 digits may wrap n, which is harmless because such runs are rejected
    // below.
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
      ++pos_;
    }
    const std::size_t digits = pos_ - start;
    // A lone "-" has no digits, "07" has a leading zero, and nineteen or more digits are refused;
    // "0" alone passes.
    if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return std::nullopt;
    // Fractions and exponents are left to the full parser.
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      return std::nullopt;
    }
    // At most 18 digits keeps n below 2^63, so the negation cannot overflow; "-0" becomes integer
    // 0.
    if (negative) return nlohmann::json(-static_cast<std::int64_t>(n));
    return nlohmann::json(n);
  }

  // Dispatches on the first character; a value starting with anything else gives nothing.
  std::optional<nlohmann::json> scalar() {
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') {
      const auto text = plain_string();
      if (!text) return std::nullopt;
      return nlohmann::json(std::string(*text));
    }
    if (take("true")) return nlohmann::json(true);
    if (take("false")) return nlohmann::json(false);
    if (take("null")) return nlohmann::json(nullptr);
    if (c == '-' || (c >= '0' && c <= '9')) return integer();
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The stored detail text as the entries sanitize_details keeps; nothing when
// none is left or the text is not an object. Most take the short way above.
std::optional<nlohmann::json> read_detail(std::string_view text) {
  // The fast path's result equals what the full parse and filter would give, so taking it changes
  // nothing but speed.
  auto value = FlatDetailReader(text).read();
  if (!value) {
    auto parsed = util::parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    value = std::move(*parsed);
    // Erasing in place keeps the surviving entries without copying them into a new object.
    for (auto it = value->begin(); it != value->end();) {
      it = keeps_detail_entry(it.key(), *it) ? std::next(it) : value->erase(it);
    }
  }
  // Reached with a value from either path; a detail that filtered down to no entries is stored as
  // absent.
  if (value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// Adds n to the total and to exactly one bucket; a device_error with n = 3 raises both signals and
// device_errors by 3.
void count_signal_kind(SignalSummary& summary, SignalKind kind, std::uint64_t n) {
  summary.signals += n;
  switch (kind) {
    case SignalKind::device_disconnected: summary.device_disconnects += n; break;
    case SignalKind::device_connected: summary.device_connects += n; break;
    case SignalKind::display_connected:
    case SignalKind::display_disconnected:
    case SignalKind::display_configuration_changed: summary.display_changes += n; break;
    case SignalKind::device_error:
    case SignalKind::driver_error: summary.device_errors += n; break;
    case SignalKind::system_unexpected_restart: summary.unexpected_restarts += n; break;
    case SignalKind::system_restart: summary.restarts += n; break;
    case SignalKind::bluetooth_state_changed:
    case SignalKind::network_adapter_state_changed: summary.adapter_changes += n; break;
    case SignalKind::system_suspended:
    case SignalKind::system_resumed: summary.sleep_wake += n; break;
    case SignalKind::ruveriduz_started:
    case SignalKind::ruveriduz_stopped: summary.ruveriduz_lifecycle += n; break;
  }
}

// ordered_json keeps this insertion order when the summary is written out.
nlohmann::ordered_json to_json(const SignalSummary& s) {
  return {{"signals", s.signals},
          {"device_disconnects", s.device_disconnects},
          {"device_connects", s.device_connects},
          {"display_changes", s.display_changes},
          {"device_errors", s.device_errors},
          {"unexpected_restarts", s.unexpected_restarts},
          {"restarts", s.restarts},
          {"adapter_changes", s.adapter_changes},
          {"sleep_wake", s.sleep_wake},
          {"ruveriduz_lifecycle", s.ruveriduz_lifecycle}};
}

nlohmann::ordered_json to_json(const DeviceSummary& d) {
  nlohmann::ordered_json out;
  out["device_key"] = d.device_key;
  // Missing name and category are written as null rather than omitted, so every device object has
  // the same keys.
  out["device_name"] = d.device_name ? nlohmann::ordered_json(*d.device_name) : nullptr;
  out["category"] = d.category ? nlohmann::ordered_json(*d.category) : nullptr;
  out["last_seen"] = d.last_seen;
  out["count"] = d.count;
  return out;
}

// Expects columns in the order id, observed_at, kind, source, device_key, device_name, category,
// association, detail; returns false rather than an error for an unknown kind or association.
Result<bool> read_signal_row(const Statement& row, Signal& out) {
  // Views into the row, copied once into the signal's own fields.
  auto id = row.column_int64(0);
  if (!id) return fail(id.error());
  auto observed_at = row.column_int64(1);
  if (!observed_at) return fail(observed_at.error());
  auto kind = row.column_text_view(2);
  if (!kind) return fail(kind.error());
  auto source = row.column_text_view(3);
  if (!source) return fail(source.error());
  auto device_key = row.column_optional_text_view(4);
  if (!device_key) return fail(device_key.error());
  auto device_name = row.column_optional_text_view(5);
  if (!device_name) return fail(device_name.error());
  auto category = row.column_optional_text_view(6);
  if (!category) return fail(category.error());
  auto association = row.column_text_view(7);
  if (!association) return fail(association.error());
  auto detail = row.column_optional_text_view(8);
  if (!detail) return fail(detail.error());
  const auto parsed_kind = parse_signal_kind(*kind);
  const auto parsed_association = parse_association(*association);
  // Returning here leaves `out` untouched, which is why collect_signals removes the slot it
  // reserved.
  if (!parsed_kind || !parsed_association) return false;

  // The text views point into the current row, so each is copied into the signal's own string
  // before the statement steps again.
  const auto put = [](std::optional<std::string>& field, std::optional<std::string_view> text) {
    if (text) {
      field.emplace(*text);
    } else {
      field.reset();
    }
  };
  out.id = *id;
  out.observed_at = *observed_at;
  out.kind = *parsed_kind;
  out.source.assign(*source);
  put(out.device_key, *device_key);
  put(out.device_name, *device_name);
  put(out.category, *category);
  out.association = *parsed_association;
  if (*detail) {
    out.detail = read_detail(**detail);
  } else {
    out.detail.reset();
  }
  return true;
}

// A row that is not a known signal gives an empty optional, not a failure.
Result<std::optional<Signal>> signal_from_row(const Statement& row) {
  Signal signal;
  auto kept = read_signal_row(row, signal);
  if (!kept) return fail(kept.error());
  if (!*kept) return std::optional<Signal>();
  return std::optional<Signal>(std::move(signal));
}

Result<std::vector<Signal>> collect_signals(Statement& stmt) {
  std::vector<Signal> signals;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Read into its place in the list; a row that is not a signal gives it back.
    auto kept = read_signal_row(stmt, signals.emplace_back());
    if (!kept) return fail(kept.error());
    if (!*kept) signals.pop_back();
  }
  return signals;
}

namespace {

constexpr char insert_signal_sql[] =
    "INSERT INTO signals (observed_at, kind, source, device_key, device_name, category, "
    "association, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::optional<util::sqlite::Borrowed> borrowed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return util::sqlite::Borrowed{*text};
}

// Binds and runs the prepared insert for one signal and leaves it reset for
// the next. The texts are bound without copies: they outlive the step, and the
// reset unbinds them before they go.
Result<std::int64_t> run_insert(ObservationStore& store, Statement& stmt, const Signal& signal) {
  constexpr char error[] = "could not record the observation: ";
  std::optional<std::string> detail_text;
  // A detail that filters down to nothing, or is absent, binds NULL.
  if (const auto detail = sanitize_details(signal.detail)) detail_text = util::dump_json(*detail);
  using util::sqlite::Borrowed;
  Status done = stmt.bind_all(
      signal.observed_at, Borrowed{signal_kind_name(signal.kind)}, Borrowed{signal.source},
      borrowed(signal.device_key), borrowed(signal.device_name), borrowed(signal.category),
      Borrowed{association_name(signal.association)}, borrowed(detail_text));
  if (done) done = stmt.run();
  // The row id is read before the reset; on a failed step it is never returned.
  const std::int64_t id = store.connection().last_insert_rowid();
  // The reset always runs so the statement can be reused, but its error is reported only when
  // everything before it succeeded, keeping the first error.
  if (Status reset = stmt.reset(); done) done = std::move(reset);
  if (!done) return fail_with(error, done.error());
  return id;
}

}  // namespace

// Prepares the insert on every call; batches should use record_signals.
Result<std::int64_t> insert_signal(ObservationStore& store, const Signal& signal) {
  auto stmt = store.connection().prepare(insert_signal_sql);
  if (!stmt) return fail_with("could not record the observation: ", stmt.error());
  return run_insert(store, *stmt, signal);
}

// All inserts share one transaction, so the first failing signal returns before the commit and
// none of the batch is kept.
Result<std::size_t> record_signals(ObservationStore& store, const std::vector<Signal>& signals) {
  constexpr char error[] = "could not record the observations: ";
  auto tx = Transaction::begin(store.connection());
  if (!tx) return fail_with(error, tx.error());
  // Prepared once for the batch rather than once per row.
  auto stmt = store.connection().prepare(insert_signal_sql);
  if (!stmt) return fail_with("could not record the observation: ", stmt.error());
  for (const Signal& signal : signals) {
    if (auto id = run_insert(store, *stmt, signal); !id) return fail(id.error());
  }
  if (auto s = tx->commit(); !s) return fail_with(error, s.error());
  // The count of signals given, each of which was inserted.
  return signals.size();
}

// Newest first, with an optional device key, kind and start time; a zero limit means 200.
Result<std::vector<Signal>> query_signals(ObservationStore& store, const SignalQuery& query) {
  constexpr char error[] = "could not read observations: ";
  std::string sql = std::string("SELECT ") + SIGNAL_COLUMNS + " FROM signals";
  std::vector<std::string> conditions;
  if (query.device_key) conditions.push_back("device_key = ?");
  if (query.kind) conditions.push_back("kind = ?");
  if (query.since) conditions.push_back("observed_at >= ?");
  // With a device key and a start time set this appends " WHERE device_key = ? AND observed_at >=
  // ?", and the binds below use 1, 2 and then 3 for the limit.
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += "\nORDER BY observed_at DESC, id DESC LIMIT ?";

  auto stmt = store.connection().prepare(sql);
  if (!stmt) return fail_with(error, stmt.error());
  // Parameters are numbered in the same order the conditions were appended, so the two sequences
  // must stay in step.
  int index = 0;
  Status bound;
  if (query.device_key) bound = stmt->bind(++index, *query.device_key);
  if (bound && query.kind) bound = stmt->bind(++index, signal_kind_name(*query.kind));
  if (bound && query.since) bound = stmt->bind(++index, *query.since);
  if (bound) bound = stmt->bind(++index, util::cap_to_i64(query.limit == 0 ? 200 : query.limit));
  if (!bound) return fail_with(error, bound.error());

  auto signals = collect_signals(*stmt);
  if (!signals) return fail_with(error, signals.error());
  return signals;
}

Result<std::uint64_t> count_signals_since(ObservationStore& store, std::int64_t since) {
  constexpr char error[] = "could not count observations: ";
  auto count = store.connection().query_int64(
      "SELECT COUNT(*) FROM signals WHERE observed_at >= ?1", since);
  if (!count) return fail_with(error, count.error());
  return static_cast<std::uint64_t>(*count);
}

// Kinds that do not parse are left out of the summary instead of failing it.
Result<SignalSummary> summarize_signals_since(ObservationStore& store, std::int64_t since) {
  constexpr char error[] = "could not summarise observations: ";
  auto stmt = prepare_bound(
      store, "SELECT kind, COUNT(*) FROM signals WHERE observed_at >= ?1 GROUP BY kind", since);
  if (!stmt) return fail_with(error, stmt.error());
  SignalSummary summary;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(error, row.error());
    if (!*row) break;
    auto kind = stmt->column_text(0);
    auto count = stmt->column_int64(1);
    if (!kind) return fail_with(error, kind.error());
    if (!count) return fail_with(error, count.error());
    if (const auto parsed = parse_signal_kind(*kind)) {
      count_signal_kind(summary, *parsed, static_cast<std::uint64_t>(*count));
    }
  }
  return summary;
}

Result<std::vector<DeviceSummary>> summarize_devices(ObservationStore& store) {
  constexpr char error[] = "could not summarise devices: ";
  // The name and category come from each key's latest row (observed_at DESC, id DESC).
  auto stmt = store.connection().prepare(
      "SELECT g.device_key, s.device_name, s.category, g.last_seen, g.n\n"
      "FROM (SELECT device_key, MAX(observed_at) AS last_seen, COUNT(*) AS n\n"
      "      FROM signals WHERE device_key IS NOT NULL GROUP BY device_key) AS g\n"
      "JOIN signals AS s ON s.id = (SELECT id FROM signals WHERE device_key = g.device_key\n"
      "                             ORDER BY observed_at DESC, id DESC LIMIT 1)\n"
      "ORDER BY g.last_seen DESC, g.device_key ASC");
  if (!stmt) return fail_with(error, stmt.error());
  std::vector<DeviceSummary> devices;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(error, row.error());
    if (!*row) break;
    auto key = stmt->column_text(0);
    auto name = stmt->column_optional_text(1);
    auto category = stmt->column_optional_text(2);
    auto last_seen = stmt->column_int64(3);
    auto count = stmt->column_int64(4);
    if (!key) return fail_with(error, key.error());
    if (!name) return fail_with(error, name.error());
    if (!category) return fail_with(error, category.error());
    if (!last_seen) return fail_with(error, last_seen.error());
    if (!count) return fail_with(error, count.error());
    devices.push_back({std::move(*key), std::move(*name), std::move(*category), *last_seen,
                       static_cast<std::uint64_t>(*count)});
  }
  return devices;
}

Result<PruneOutcome> prune_observations(ObservationStore& store, std::int64_t now,
                                        std::uint32_t retention_days, std::uint64_t keep,
                                        const PruneStop& stop) {
  constexpr char error[] = "could not prune observations: ";
  // Saturating arithmetic keeps extreme inputs from overflowing; 30 days subtracts 2,592,000,000
  // ms from now.
  const std::int64_t cutoff = util::sat_sub(now, util::sat_mul(retention_days, day_ms));
  PruneOutcome outcome{0, false};
  for (;;) {
    auto piece = prune_piece(store, cutoff, keep);
    if (!piece) return fail_with(error, piece.error());
    outcome.deleted += piece->deleted;
    outcome.finished = piece->finished;
    // Each piece has already committed, so stopping early keeps what was deleted and reports
    // finished as false.
    if (outcome.finished || (stop && stop())) return outcome;
  }
}

Result<PruneOutcome> prune_store(ObservationStore& store, std::int64_t now,
                                 std::uint32_t retention_days, const PruneStop& stop) {
  auto outcome = prune_observations(store, now, retention_days, signals_to_keep, stop);
  // Candidate tables are pruned only after a prune that ran to the end.
  if (!outcome || !outcome->finished) return outcome;
  if (auto candidates = prune_candidates(store, now); !candidates) {
    return fail(candidates.error());
  }
  return outcome;
}

Status write_watcher_log(ObservationStore& store, std::int64_t at, std::string_view watcher,
                         std::string_view message) {
  constexpr char error[] = "could not write the watcher log: ";
  auto stmt = prepare_bound(store,
                            "INSERT INTO watcher_log (at, watcher, message) VALUES (?1, ?2, ?3)",
                            at, watcher, util::cut_code_points(message, watcher_message_max_chars));
  if (!stmt) return fail_with(error, stmt.error());
  if (auto done = stmt->run(); !done) return fail_with(error, done.error());
  return {};
}

Result<std::vector<WatcherLogEntry>> read_watcher_log(ObservationStore& store,
                                                      std::uint64_t limit) {
  constexpr char error[] = "could not read the watcher log: ";
  auto stmt = prepare_bound(store,
                            "SELECT at, watcher, message FROM watcher_log\n"
                            "ORDER BY at DESC, id DESC LIMIT ?1",
                            util::cap_to_i64(limit == 0 ? 100 : limit));
  if (!stmt) return fail_with(error, stmt.error());
  std::vector<WatcherLogEntry> entries;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(error, row.error());
    if (!*row) break;
    auto at = stmt->column_int64(0);
    auto watcher = stmt->column_text(1);
    auto message = stmt->column_text(2);
    if (!at) return fail_with(error, at.error());
    if (!watcher) return fail_with(error, watcher.error());
    if (!message) return fail_with(error, message.error());
    entries.push_back({*at, std::move(*watcher), std::move(*message)});
  }
  return entries;
}

Status clear_observations_store(ObservationStore& store) {
  constexpr char error[] = "could not clear observations: ";
  {
    auto tx = Transaction::begin(store.connection());
    if (!tx) return fail_with(error, tx.error());
    if (auto s = store.connection().exec(
            "DELETE FROM signals; DELETE FROM watcher_log; "
            "DELETE FROM meta WHERE key IN ('last_alive', 'last_stop');");
        !s) {
      return fail_with(error, s.error());
    }
    // This status is returned as it is, without the clear's message prefix.
    if (auto s = clear_candidates(store.connection()); !s) return s;
    if (auto s = tx->commit(); !s) return fail_with(error, s.error());
  }
  checkpoint_wal(store);
  (void)store.connection().exec("VACUUM;");  // only reclaims space; the clear already holds
  checkpoint_wal(store);
  return {};
}

}  // namespace ambertide::store
