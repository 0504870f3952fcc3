// Storing a detection: recognise evidence that is stored already, merge into
// the nearest open suggestion of the device, or insert a new one.
#include <algorithm>
#include <array>
#include <limits>

#include "suggest/candidate_sql.h"
#include "suggest/candidate_store.h"
#include "suggest/rules.h"
#include "util/saturating.h"

namespace ambertide::suggest {

namespace {

using util::fail;
using util::fail_with;
using util::Result;
using util::Status;

constexpr char store_error[] = "could not store the candidate: ";
constexpr char extend_error[] = "could not extend the candidate: ";

// The values that the extension statement writes.
struct Extension {
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  Tier tier = Tier::possible;
  std::vector<std::string> reasons;
  Counts counts;
  std::optional<std::string> device_name;
  std::optional<std::string> device_category;
};

// The first suggestion linked to any of the ids, lowest id first. A
// detection's ids are one device's signals from a short stretch of time, so
// one scan of the signal index over their range finds every link they have
// with one statement rather than one per id.
Result<std::optional<std::int64_t>> linked_candidate(ObservationStore& store,
                                                     std::span<const std::int64_t> ids) {
  constexpr char error[] = "could not read candidate links: ";
  if (ids.empty()) return std::optional<std::int64_t>();
  std::vector<std::int64_t> copy;
  std::span<const std::int64_t> sorted = ids;  // detections keep their ids ascending
  if (!std::is_sorted(ids.begin(), ids.end())) {
    copy.assign(ids.begin(), ids.end());
    std::sort(copy.begin(), copy.end());
    sorted = copy;
  }
  auto stmt = store.connection().prepare_cached(
      "SELECT signal_id, candidate_id FROM candidate_signals WHERE signal_id BETWEEN ?1 AND ?2");
  if (!stmt) return fail_with(error, stmt.error());
  if (auto bound = stmt->bind_all(sorted.front(), sorted.back()); !bound) {
    return fail_with(error, bound.error());
  }
  std::optional<std::int64_t> lowest;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail_with(error, row.error());
    if (!*row) break;
    auto signal_id = stmt->column_int64(0);
    if (!signal_id) return fail_with(error, signal_id.error());
    if (!std::binary_search(sorted.begin(), sorted.end(), *signal_id)) continue;
    auto id = stmt->column_int64(1);
    if (!id) return fail_with(error, id.error());
    if (!lowest || *id < *lowest) lowest = *id;
  }
  return lowest;
}

// The stored JSON texts of the reasons and counters.
struct Encoded {
  std::string reasons;
  std::string counts;
};

Result<Encoded> encode(const std::vector<std::string>& reasons, const Counts& counts) {
  auto reasons_text = encode_reasons(reasons);
  if (!reasons_text) return fail(reasons_text.error());
  auto counts_text = encode_counts(counts);
  if (!counts_text) return fail(counts_text.error());
  return Encoded{std::move(*reasons_text), std::move(*counts_text)};
}

Status write_extension(ObservationStore& store, std::int64_t id, const Extension& e,
                       std::int64_t now) {
  auto encoded = encode(e.reasons, e.counts);
  if (!encoded) return fail(encoded.error());
  auto stmt = store.connection().prepare_cached(
      "UPDATE candidates SET window_start = ?1, window_end = ?2, suggested_seconds = ?3,\n"
      "                    tier = ?4, reasons = ?5, counts = ?6, device_name = ?7, "
      "device_category = ?8,\n"
      "                    updated_at = ?9\n"
      "                 WHERE id = ?10");
  if (!stmt) return fail_with(extend_error, stmt.error());
  Status done =
      stmt->bind_all(e.window_start, e.window_end,
                     suggested_seconds_for_window(e.window_start, e.window_end), tier_name(e.tier),
                     encoded->reasons, encoded->counts, e.device_name, e.device_category, now, id);
  if (done) done = stmt->run();
  if (!done) return fail_with(extend_error, done.error());
  return {};
}

// The evidence path: the row takes the detection's values, not a union.
Extension extension_from(const Candidate& stored, const DetectedCandidate& d) {
  Extension e{d.window_start,
              d.window_end,
              d.tier,
              d.reasons,
              d.counts,
              d.device_name ? d.device_name : stored.device_name,
              d.device_category ? d.device_category : stored.device_category};
  const bool capped = is_capped_window(d.window_start, d.window_end);
  if (capped && std::find(e.reasons.begin(), e.reasons.end(), reason_capped_at_max_window) ==
                    e.reasons.end()) {
    e.reasons.emplace_back(reason_capped_at_max_window);
  }
  return e;
}

// The number after `prefix` in the first reason that starts with it; 0 when
// there is none or it is not an unsigned decimal ("+" allowed) within 64 bits.
std::uint64_t excluded_from(const std::vector<std::string>& reasons, std::string_view prefix) {
  for (const std::string& reason : reasons) {
    if (!std::string_view(reason).starts_with(prefix)) continue;
    std::string_view digits = std::string_view(reason).substr(prefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, c - '0', &n)) return 0;
    }
    return n;
  }
  return 0;
}

std::uint64_t sum_excluded(const Candidate& m, const DetectedCandidate& d, SignalContext context) {
  const std::string prefix = std::string(signal_context_name(context)) + "_excluded:";
  const std::uint64_t a = excluded_from(m.reasons, prefix);
  const std::uint64_t b = excluded_from(d.reasons, prefix);
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool has_reason(const std::vector<std::string>& reasons, std::string_view reason) {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// The nearest-window merge: the union of both, with reasons made afresh.
Extension merged(const Candidate& m, const DetectedCandidate& d) {
  Extension e;
  e.window_start = std::min(m.window_start, d.window_start);
  e.window_end = std::max(m.window_end, d.window_end);
  e.counts = add_counts(m.counts, d.counts);
  e.tier = m.tier == Tier::strong || d.tier == Tier::strong ? Tier::strong : Tier::possible;
  const bool exact =
      !has_reason(m.reasons, "single_model_match") && !has_reason(d.reasons, "single_model_match");
  const ExcludedCounts excluded{sum_excluded(m, d, SignalContext::after_resume),
                                sum_excluded(m, d, SignalContext::after_start),
                                sum_excluded(m, d, SignalContext::after_restart)};
  e.reasons = candidate_reasons(e.counts, e.window_start, e.window_end, exact, excluded, e.tier);
  e.device_name = d.device_name ? d.device_name : m.device_name;
  e.device_category = d.device_category ? d.device_category : m.device_category;
  return e;
}

// Distance between two windows; 0 when they overlap.
std::int64_t window_gap(const Candidate& row, const DetectedCandidate& d) {
  if (const std::int64_t after = util::sat_sub(d.window_start, row.window_end); after > 0) {
    return after;
  }
  if (const std::int64_t before = util::sat_sub(row.window_start, d.window_end); before > 0) {
    return before;
  }
  return 0;
}

// Open suggestions of the device within reach, nearest first; equal gaps go
// to the later window_end, then the higher id.
Result<std::vector<Candidate>> nearby_open(ObservationStore& store, const DetectedCandidate& d) {
  const SqlValue params[] = {d.device_key, util::sat_sub(d.window_start, merge_reach_ms),
                             util::sat_add(d.window_end, merge_reach_ms)};
  // Built once: this runs for every detection a recheck stores.
  static const std::string condition = "c.device_key = ? AND c.status IN (" +
                                       status_set_sql(open_statuses) +
                                       ") AND c.window_end >= ? AND c.window_start <= ?";
  // The device index gives this order as it is read; ties are ordered below,
  // which spares the query a sort of its own.
  auto rows = select_candidates(store, condition, "c.window_end DESC", params);
  if (!rows) return rows;
  std::sort(rows->begin(), rows->end(), [&d](const Candidate& a, const Candidate& b) {
    const std::int64_t gap_a = window_gap(a, d);
    const std::int64_t gap_b = window_gap(b, d);
    if (gap_a != gap_b) return gap_a < gap_b;
    if (a.window_end != b.window_end) return a.window_end > b.window_end;
    return a.id > b.id;
  });
  return rows;
}

Result<std::int64_t> insert_candidate(ObservationStore& store, const DetectedCandidate& d,
                                      std::int64_t now) {
  auto encoded = encode(d.reasons, d.counts);
  if (!encoded) return fail(encoded.error());
  auto stmt = store.connection().prepare_cached(
      "INSERT INTO candidates\n"
      "                (device_key, device_name, device_category, detector, window_start, "
      "window_end,\n"
      "                 suggested_seconds, suggested_category, tier, reasons, counts, "
      "ruleset_version,\n"
      "                 status, created_at, updated_at)\n"
      "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  if (!stmt) return fail_with(store_error, stmt.error());
  Status done = stmt->bind_all(
      d.device_key, d.device_name, d.device_category, detector_name(d.detector), d.window_start,
      d.window_end, d.suggested_seconds, d.suggested_category, tier_name(d.tier), encoded->reasons,
      encoded->counts, ruleset_version, candidate_status_name(CandidateStatus::ready), now, now);
  if (done) done = stmt->run();
  if (!done) return fail_with(store_error, done.error());
  return store.connection().last_insert_rowid();
}

bool is_strict_subset(std::vector<std::int64_t> part, std::vector<std::int64_t> whole) {
  std::sort(whole.begin(), whole.end());
  whole.erase(std::unique(whole.begin(), whole.end()), whole.end());
  return part.size() < whole.size() &&
         std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// The body of store_candidate inside its transaction; `commit` is set when the
// result is to be kept.
Result<StoredCandidate> store_in_transaction(ObservationStore& store, const DetectedCandidate& d,
                                             std::int64_t now, bool& commit) {
  const auto write_and_link = [&](std::int64_t id, const Extension& e) -> Status {
    if (auto s = write_extension(store, id, e, now); !s) return s;
    return link_candidate_signals(store, id, d.signal_ids);
  };

  if (!d.signal_ids.empty()) {
    auto link = linked_candidate(store, d.signal_ids);
    if (!link) return fail(link.error());
    if (*link) {
      auto linked = get_candidate(store, **link);
      if (!linked) return fail(linked.error());
      const std::optional<Candidate>& l = *linked;
      if (!l || !is_open_status(l->status) || !is_strict_subset(l->signal_ids, d.signal_ids)) {
        return StoredCandidate{StoreOutcome::unchanged, **link};
      }
      if (auto s = write_and_link(l->id, extension_from(*l, d)); !s) return fail(s.error());
      commit = true;
      return StoredCandidate{StoreOutcome::merged, l->id};
    }
  }

  auto nearby = nearby_open(store, d);
  if (!nearby) return fail(nearby.error());
  if (!nearby->empty()) {
    const Candidate& m = nearby->front();
    if (auto s = write_and_link(m.id, merged(m, d)); !s) return fail(s.error());
    commit = true;
    return StoredCandidate{StoreOutcome::merged, m.id};
  }

  auto id = insert_candidate(store, d, now);
  if (!id) return fail(id.error());
  if (auto s = link_candidate_signals(store, *id, d.signal_ids); !s) return fail(s.error());
  commit = true;
  return StoredCandidate{StoreOutcome::created, *id};
}

}  // namespace

Result<StoredCandidate> store_candidate(ObservationStore& store, const DetectedCandidate& detection,
                                        std::int64_t now) {
  // Inside a caller's batch transaction the detection gets a savepoint of its
  // own, so a failure undoes only its part, as its own transaction would.
  if (store.connection().in_transaction()) {
    auto step = util::sqlite::Savepoint::begin(store.connection());
    if (!step) return fail_with(store_error, step.error());
    bool commit = false;
    auto stored = store_in_transaction(store, detection, now, commit);
    if (!stored || !commit) return stored;  // the savepoint rolls back
    if (auto s = step->commit(); !s) return fail_with(store_error, s.error());
    return stored;
  }
  // IMMEDIATE: the reads below decide the write, so no other writer may slip in.
  auto tx = util::sqlite::Transaction::begin(store.connection());
  if (!tx) return fail_with(store_error, tx.error());
  bool commit = false;
  auto stored = store_in_transaction(store, detection, now, commit);
  if (!stored || !commit) return stored;  // the transaction rolls back
  if (auto s = tx->commit(); !s) return fail_with(store_error, s.error());
  return stored;
}

}  // namespace ambertide::suggest
