/*
 * Tests how detections become stored suggestion rows and how those rows are read, changed and
 * pruned. A detection can create a row, be reported unchanged, or merge into an open row of the
 * same device that shares its evidence or lies within ten minutes of it. Merging picks the nearest
 * window and breaks ties by later window_end, then higher id. detection() builds reasons with the
 * real candidate_reasons, so expected and stored reasons compare directly, while insert_row writes
 * rows through SQL to set windows, statuses and timestamps freely. The remaining tests cover
 * listing order, the upload queue, status updates limited to allowed sets, presentation, evidence
 * reads, the suggest cursor, batched signal reads that step past undecodable rows, age and row-cap
 * pruning, and two connections storing at once.
 */
#include "suggest/candidate_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/candidate_tables.h"
#include "store/signal_records.h"
#include "store/store_fixture.h"
#include "suggest/adjustment.h"
#include "suggest/rules.h"

namespace ambertide::suggest {
namespace {

using store::Signal;
using store::SignalKind;

// Times in milliseconds: minute is 60 000 and day is 86 400 000.
constexpr std::int64_t now = 1'760'000'000'000;
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t day = 86'400'000;
constexpr char key[] = "046D:C52B";

// One reconnect cycle is one disconnect and one connect, so all three counts are equal.
Counts reconnect_counts(std::uint64_t cycles) {
  Counts c;
  c.disconnects = c.connects = c.cycles = cycles;
  return c;
}

// A reconnect_cycles detection whose reasons are made the way the rules make them.
DetectedCandidate detection(std::int64_t start, std::int64_t end, std::vector<std::int64_t> ids,
                            std::uint64_t cycles = 3, bool exact = true,
                            ExcludedCounts excluded = {}) {
  // Every detection is for the same device with the same name and category unless a test changes
  // them.
  DetectedCandidate d;
  d.device_key = key;
  d.device_name = "Receiver";
  d.device_category = "receiver";
  d.detector = Detector::reconnect_cycles;
  d.window_start = start;
  d.window_end = end;
  // The suggestion follows the window length, e.g. 8 minutes gives 480 seconds.
  d.suggested_seconds = suggested_seconds_for_window(start, end);
  d.suggested_category = "connectivity";
  // Four or more cycles make a strong detection; fewer make a possible one.
  d.tier = cycles >= 4 ? Tier::strong : Tier::possible;
  d.counts = reconnect_counts(cycles);
  d.reasons = candidate_reasons(d.counts, start, end, exact, excluded, d.tier);
  d.signal_ids = std::move(ids);
  return d;
}

class CandidateStoreTest : public store::StoreTest {
 protected:
  // On failure the test is marked failed and an empty StoredCandidate is returned, so the test can
  // go on to later checks.
  StoredCandidate stored(const DetectedCandidate& d, std::int64_t at = now) {
    auto result = store_candidate(store(), d, at);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(StoredCandidate{});
  }
  // A successful lookup that finds nothing is reported as "missing"; either failure yields an
  // empty Candidate.
  Candidate get(std::int64_t id) {
    auto found = get_candidate(store(), id);
    EXPECT_TRUE(found && *found) << (found ? "missing" : found.error());
    return found && *found ? **found : Candidate{};
  }
  // A row written directly, so tests can place windows and statuses freely.
  std::int64_t insert_row(std::int64_t start, std::int64_t end, const std::string& status = "ready",
                          std::int64_t created = now, const std::string& device = key) {
    // Values are pasted into the SQL text, so status and device must contain no quote. Each row
    // gets an exact_device reason and a 60-second suggestion.
    exec(
        "INSERT INTO candidates (device_key, detector, window_start, window_end, "
        "suggested_seconds, suggested_category, tier, reasons, counts, ruleset_version, status, "
        "created_at, updated_at) VALUES ('" +
        device + "', 'reconnect_cycles', " + std::to_string(start) + ", " + std::to_string(end) +
        ", 60, 'connectivity', 'possible', '[\"exact_device\"]', "
        "'[3,3,3,0,0,0,0,0,0,0]', '1', '" +
        status + "', " + std::to_string(created) + ", " + std::to_string(created) + ")");
    // last_insert_rowid belongs to the connection, so this is the id of the row the fixture's
    // connection just inserted.
    return scalar("SELECT last_insert_rowid()");
  }
  std::vector<std::int64_t> ids_of(const std::vector<Candidate>& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    return ids;
  }
};

TEST(CandidateStatus, NamesAndSetsMatchTheStoredForms) {
  // There are eight statuses, 0 to 7, and each name parses back to its status.
  for (std::size_t i = 0; i < 8; ++i) {
    const auto status = static_cast<CandidateStatus>(i);
    EXPECT_EQ(parse_candidate_status(candidate_status_name(status)), status);
  }
  EXPECT_EQ(parse_candidate_status("Ready"), std::nullopt);
  EXPECT_EQ(parse_candidate_status(" ready"), std::nullopt);
  // The status sets build the same SQL fragments as the store's own constants, so queries on both
  // sides agree.
  EXPECT_EQ(status_set_sql(open_statuses), store::open_statuses_sql);
  EXPECT_EQ(status_set_sql(confirmed_statuses), store::confirmed_statuses_sql);
  EXPECT_EQ(status_set_sql(closed_statuses), store::closed_statuses_sql);
  EXPECT_TRUE(is_open_status(CandidateStatus::presented));
  EXPECT_FALSE(is_open_status(CandidateStatus::confirmed));
  EXPECT_TRUE(is_confirmed_status(CandidateStatus::confirmed_edited));
}

TEST_F(CandidateStoreTest, NewDetectionIsInsertedReadyWithItsEvidence) {
  // Six signals over an 8-minute window with 3 cycles: a possible-tier row suggesting 480 seconds.
  const auto d = detection(now - 10 * minute, now - 2 * minute, {4, 5, 6, 7, 8, 9});
  // The first row of a fresh table gets id 1.
  EXPECT_EQ(stored(d), (StoredCandidate{StoreOutcome::created, 1}));
  const Candidate c = get(1);
  EXPECT_EQ(c.device_key, key);
  EXPECT_EQ(c.device_name, "Receiver");
  EXPECT_EQ(c.device_category, "receiver");
  EXPECT_EQ(c.detector, Detector::reconnect_cycles);
  EXPECT_EQ(c.window_start, d.window_start);
  EXPECT_EQ(c.window_end, d.window_end);
  EXPECT_EQ(c.suggested_seconds, 480);
  EXPECT_EQ(c.suggested_category, "connectivity");
  EXPECT_EQ(c.tier, Tier::possible);
  EXPECT_EQ(c.reasons, d.reasons);
  EXPECT_EQ(c.counts, d.counts);
  EXPECT_EQ(c.ruleset_version, "1");
  EXPECT_EQ(c.status, CandidateStatus::ready);
  EXPECT_EQ(c.created_at, now);
  EXPECT_EQ(c.updated_at, now);
  EXPECT_EQ(c.presented_at, std::nullopt);
  EXPECT_EQ(c.resolved_at, std::nullopt);
  // Links read back in the order the detection gave them.
  EXPECT_EQ(c.signal_ids, d.signal_ids);
  EXPECT_EQ(effective_seconds(c), 480);
  EXPECT_EQ(effective_category(c), "connectivity");
  // An unknown id is a successful lookup with no row, not an error.
  EXPECT_EQ(get_candidate(store(), 99).value(), std::nullopt);
}

TEST_F(CandidateStoreTest, KnownEvidenceIsUnchangedOrReplacesTheOpenRow) {
  const auto first = detection(now - 10 * minute, now - 5 * minute, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(stored(first).id, 1);

  // The same evidence again: nothing is written.
  EXPECT_EQ(stored(first, now + 1), (StoredCandidate{StoreOutcome::unchanged, 1}));
  // The unchanged outcome writes nothing, so updated_at keeps the first store time.
  EXPECT_EQ(get(1).updated_at, now);

  // All of it plus more: the row takes the new detection's values, not a sum.
  auto larger = detection(now - 10 * minute, now + 30 * minute, {1, 2, 3, 4, 5, 6, 7, 8}, 4);
  // The larger detection spans 40 minutes with 4 cycles, has no name, and lacks its
  // capped_at_max_window reason, so the test can see what the merge rebuilds.
  larger.device_name = std::nullopt;
  larger.reasons.erase(
      std::find(larger.reasons.begin(), larger.reasons.end(), "capped_at_max_window"));
  // The evidence includes the row's own, so the open row takes the new values in place and no
  // second row appears.
  EXPECT_EQ(stored(larger, now + 2), (StoredCandidate{StoreOutcome::merged, 1}));
  const Candidate c = get(1);
  EXPECT_EQ(c.counts, reconnect_counts(4));
  EXPECT_EQ(c.window_end, now + 30 * minute);
  EXPECT_EQ(c.tier, Tier::strong);
  // A 40-minute window is 2400 seconds, capped at 1800.
  EXPECT_EQ(c.suggested_seconds, 1800);
  EXPECT_EQ(c.reasons.back(), "capped_at_max_window");  // re-added for the long window
  EXPECT_EQ(c.device_name, "Receiver");                 // kept when the detection has none
  EXPECT_EQ(c.signal_ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(c.updated_at, now + 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 1);
}

TEST_F(CandidateStoreTest, EvidenceOfAClosedRowIsNeverReused) {
  // Row 1 is then confirmed, which closes it.
  ASSERT_EQ(stored(detection(now - 10 * minute, now - 5 * minute, {1, 2, 3})).id, 1);
  ASSERT_TRUE(
      update_candidate(store(), 1, open_statuses, CandidateStatus::confirmed, now, {}).value());
  // Shares one signal, the rest is new and the window is right beside it.
  EXPECT_EQ(stored(detection(now - 4 * minute, now, {3, 10, 11, 12})),
            (StoredCandidate{StoreOutcome::unchanged, 1}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 1);
  // The new detection is reported unchanged against row 1 and none of its signals are linked, so
  // only the original three links exist.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 3);
}

TEST_F(CandidateStoreTest, LinksAreFoundByTheDetectionsOwnSignalsLowestFirst) {
  // Another device's suggestion holds the signals between this detection's own.
  auto other = detection(now - 10 * minute, now - 5 * minute, {2, 4, 6});
  // The other device's row holds signals 2, 4 and 6.
  other.device_key = "1234:5678";
  ASSERT_EQ(stored(other), (StoredCandidate{StoreOutcome::created, 1}));
  // The same window but a different device and no shared signal, so this becomes row 2.
  EXPECT_EQ(stored(detection(now - 10 * minute, now - 5 * minute, {1, 3, 5, 7})),
            (StoredCandidate{StoreOutcome::created, 2}));
  // Signals of both suggestions: the lower id answers.
  EXPECT_EQ(stored(detection(now - 10 * minute, now - 5 * minute, {5, 6})),
            (StoredCandidate{StoreOutcome::unchanged, 1}));
}

TEST_F(CandidateStoreTest, NearbyOpenRowAbsorbsANewWindowUpToTenMinutesAway) {
  // Row 1 covers the five minutes before end.
  const std::int64_t end = now - 60 * minute;
  ASSERT_EQ(stored(detection(end - 5 * minute, end, {1, 2, 3, 4, 5, 6})).id, 1);

  // 600 001 ms after the window: a row of its own.
  EXPECT_EQ(stored(detection(end + 600'001, end + 700'000, {20, 21})).outcome,
            StoreOutcome::created);
  // 600 000 ms before: merged, counts added, reasons made afresh.
  auto before = detection(end - 5 * minute - 700'000, end - 5 * minute - 600'000, {7, 8}, 1);
  before.tier = Tier::strong;
  before.device_name = "Unifying receiver";
  before.detector = Detector::device_problem;
  EXPECT_EQ(stored(before), (StoredCandidate{StoreOutcome::merged, 1}));
  const Candidate c = get(1);
  // The window grows to cover both: from the new start to the row's end.
  EXPECT_EQ(c.window_start, end - 5 * minute - 700'000);
  EXPECT_EQ(c.window_end, end);
  EXPECT_EQ(c.counts, reconnect_counts(4));
  EXPECT_EQ(c.tier, Tier::strong);
  EXPECT_EQ(c.detector, Detector::reconnect_cycles);  // the row's own
  EXPECT_EQ(c.device_name, "Unifying receiver");
  // The merged window is 5 minutes plus 700 000 ms, which is 1 000 000 ms or 1000 seconds, below
  // the cap.
  EXPECT_EQ(c.suggested_seconds, 1000);
  // Reasons are built afresh from the merged counts and window with an exact match.
  EXPECT_EQ(c.reasons,
            candidate_reasons(c.counts, c.window_start, c.window_end, true, {}, Tier::strong));
  EXPECT_EQ(c.signal_ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CandidateStoreTest, MergeAddsExclusionsKeepsModelMatchAndCapsTheWindow) {
  // m is a model match (not exact) with 2 excluded in the first exclusion count.
  auto m = detection(now - 40 * minute, now - 35 * minute, {1, 2}, 3, false, {2, 0, 0});
  ASSERT_EQ(stored(m).id, 1);
  // d is exact with 1 excluded in the third count.
  auto d = detection(now - 30 * minute, now - 9 * minute, {3, 4}, 3, true, {0, 0, 1});
  d.reasons.push_back("after_resume_excluded:+3");  // only the first such reason counts
  d.reasons.insert(d.reasons.begin(), "after_resume_excluded:+4");
  d.reasons.push_back("after_start_excluded:x");  // not a number: counts 0
  ASSERT_EQ(stored(d).outcome, StoreOutcome::merged);
  // Tracing the merge: model match is kept because one side was not exact, and cycles are 3 + 3 =
  // 6. The window runs from now - 40 to now - 9 minutes, 1860 seconds, which is capped. Resume
  // exclusions are m's 2 plus the +4 from d's first such reason. d's +3 is ignored, and the
  // unreadable start exclusion adds nothing, so no start reason appears.
  const auto reasons = get(1).reasons;
  EXPECT_EQ(reasons, (std::vector<std::string>{"single_model_match", "reconnect_cycles:6",
                                               "window_seconds:1860", "capped_at_max_window",
                                               "after_resume_excluded:6",
                                               "after_restart_excluded:1", "tier:possible"}));
  // The suggestion is capped at 1800 though the window is 1860 seconds.
  EXPECT_EQ(get(1).suggested_seconds, 1800);
}

TEST_F(CandidateStoreTest, NearestWindowWinsAndTiesGoToTheLaterWindow) {
  // Rows a (0 to 100 000) and b and c (both 300 000 to 400 000) are open rows of the default
  // device.
  const std::int64_t a = insert_row(0, 100'000);
  const std::int64_t b = insert_row(300'000, 400'000);
  const std::int64_t c = insert_row(300'000, 400'000);
  insert_row(0, 1'000'000, "rejected");             // closed rows are never extended
  insert_row(0, 1'000'000, "ready", now, "other");  // another device

  // Closer to a.
  EXPECT_EQ(stored(detection(120'000, 120'000, {1})), (StoredCandidate{StoreOutcome::merged, a}));
  // At 120 000 the detection is 20 000 from a's end and 180 000 from b's and c's start, so a
  // absorbs it and now ends at 120 000.
  EXPECT_EQ(get(a).window_end, 120'000);
  // 90 000 from a, b and c alike: the later window_end beats a, the higher id beats b.
  EXPECT_EQ(stored(detection(210'000, 210'000, {2})), (StoredCandidate{StoreOutcome::merged, c}));
  // Each detection is linked to the one row it merged into, so b has no links.
  EXPECT_EQ(get(a).signal_ids, std::vector<std::int64_t>{1});
  EXPECT_EQ(get(b).signal_ids, std::vector<std::int64_t>{});
  EXPECT_EQ(get(c).signal_ids, std::vector<std::int64_t>{2});
}

TEST_F(CandidateStoreTest, FailedLinkRollsTheWholeStoreBack) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON candidate_signals WHEN NEW.signal_id = 13 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto result = store_candidate(store(), detection(0, minute, {11, 12, 13}), now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "could not link the candidate's evidence: refused");
  // The candidate row and the links already made are all rolled back, and no transaction is left
  // open.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 0);
  EXPECT_FALSE(store().connection().in_transaction());
}

TEST_F(CandidateStoreTest, UndecodableRowsAreSkippedAndWrongTypesFail) {
  const std::int64_t good = insert_row(0, 1);
  // Each broken row has one field the reader cannot decode: an unknown detector, tier or status, a
  // reason that is not a string, or counts as an object rather than an array.
  for (const char* broken : {"detector = 'Reconnect_cycles'", "tier = 'sure'", "status = 'new'",
                             "reasons = '[1]'", "counts = '{\"disconnects\":1}'"}) {
    const std::int64_t id = insert_row(0, 1);
    exec("UPDATE candidates SET " + std::string(broken) + " WHERE id = " + std::to_string(id));
  }
  // Links are inserted 9 then 3.
  exec("INSERT INTO candidate_signals VALUES (" + std::to_string(good) + ", 9), (" +
       std::to_string(good) + ", 3)");
  // The where and order arguments are SQL fragments on the candidates table aliased as c.
  const auto listed = select_candidates(store(), "c.id > 0", "c.id", {}).value();
  ASSERT_EQ(ids_of(listed), std::vector<std::int64_t>{good});
  // Links read back in ascending signal id, whatever order they were inserted in.
  EXPECT_EQ(listed[0].signal_ids, (std::vector<std::int64_t>{3, 9}));

  // An integer column holding text fails the read, unlike the undecodable rows above, which are
  // skipped.
  exec("UPDATE candidates SET window_start = 'soon' WHERE id = " + std::to_string(good));
  auto failed = list_candidates(store(), open_statuses);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("could not read candidates: ")) << failed.error();
}

TEST_F(CandidateStoreTest, ListsCountAndUploadQueue) {
  const std::int64_t old_ready = insert_row(0, 10);
  const std::int64_t presented = insert_row(0, 20, "presented");
  const std::int64_t tie = insert_row(0, 20);
  const std::int64_t confirmed = insert_row(0, 5, "confirmed");
  const std::int64_t edited = insert_row(0, 6, "confirmed_edited");
  // This confirmed row lacks an event id, so it is never queued for upload.
  insert_row(0, 7, "confirmed");  // no event id yet
  const std::int64_t uploaded = insert_row(0, 8, "confirmed");
  exec("UPDATE candidates SET event_id = 'e', resolved_at = 50 WHERE id IN (" +
       std::to_string(confirmed) + ", " + std::to_string(uploaded) + ")");
  exec("UPDATE candidates SET event_id = 'e', resolved_at = 40 WHERE id = " +
       std::to_string(edited));
  exec("UPDATE candidates SET uploaded_at = 60 WHERE id = " + std::to_string(uploaded));

  // Open rows come by window_end descending, then id descending: tie and presented both end at 20,
  // and tie has the higher id.
  EXPECT_EQ(ids_of(list_candidates(store(), open_statuses).value()),
            (std::vector<std::int64_t>{tie, presented, old_ready}));
  // An empty status set matches no row.
  EXPECT_EQ(list_candidates(store(), {}).value().size(), 0u);
  EXPECT_EQ(count_open_candidates(store()).value(), 3u);
  // The queue holds confirmed rows with an event id and no uploaded_at, oldest resolved_at first:
  // edited at 40, then confirmed at 50.
  EXPECT_EQ(ids_of(list_candidates_to_upload(store()).value()),
            (std::vector<std::int64_t>{edited, confirmed}));
}

TEST_F(CandidateStoreTest, UpdateMovesOnlyRowsInTheAllowedSet) {
  const std::int64_t id = insert_row(0, 1);
  // The row is ready, so an empty allowed set, a confirmed-only set or an unknown id all give
  // false rather than an error, and nothing changes.
  EXPECT_FALSE(update_candidate(store(), id, {}, CandidateStatus::rejected, now, {}).value());
  EXPECT_FALSE(
      update_candidate(store(), id, confirmed_statuses, CandidateStatus::suppressed, now, {})
          .value());
  EXPECT_FALSE(
      update_candidate(store(), 99, open_statuses, CandidateStatus::rejected, now, {}).value());
  EXPECT_EQ(get(id).status, CandidateStatus::ready);

  // Staying open sets no resolution time.
  ASSERT_TRUE(update_candidate(store(), id, open_statuses, CandidateStatus::presented, now + 1, {})
                  .value());
  // Moving to an open status leaves the row unresolved.
  EXPECT_EQ(get(id).resolved_at, std::nullopt);

  // Only the fields set here change; user_category stays absent.
  CandidateUpdate update;
  update.user_seconds = 900;
  update.user_outcome = "fixed";
  update.event_id = "evt-1";
  ASSERT_TRUE(update_candidate(store(), id, open_statuses, CandidateStatus::confirmed_edited,
                               now + 2, update)
                  .value());
  Candidate c = get(id);
  EXPECT_EQ(c.status, CandidateStatus::confirmed_edited);
  EXPECT_EQ(c.updated_at, now + 2);
  // Moving to a confirmed status stamps resolved_at with the given time.
  EXPECT_EQ(c.resolved_at, now + 2);
  EXPECT_EQ(c.user_seconds, 900);
  EXPECT_EQ(c.user_category, std::nullopt);
  EXPECT_EQ(c.user_outcome, "fixed");
  EXPECT_EQ(c.event_id, "evt-1");

  // Marking an upload sets uploaded_at and updated_at and leaves the status as it was.
  ASSERT_TRUE(mark_candidate_uploaded(store(), id, now + 3));
  c = get(id);
  EXPECT_EQ(c.uploaded_at, now + 3);
  EXPECT_EQ(c.updated_at, now + 3);
  EXPECT_EQ(c.status, CandidateStatus::confirmed_edited);
}

TEST_F(CandidateStoreTest, OnlyReadyRowsArePresented) {
  const std::int64_t ready = insert_row(0, 1);
  const std::int64_t presented = insert_row(0, 1, "presented");
  const std::int64_t rejected = insert_row(0, 1, "rejected");
  // An empty id list changes nothing and returns 0.
  EXPECT_EQ(mark_candidates_presented(store(), {}, now).value(), 0u);
  const std::int64_t ids[] = {ready, presented, rejected, 99};
  // Of four ids only the ready row changes: the presented row is not stamped again, the rejected
  // row stays closed and 99 does not exist. The return value counts rows changed.
  EXPECT_EQ(mark_candidates_presented(store(), ids, now).value(), 1u);
  EXPECT_EQ(get(ready).status, CandidateStatus::presented);
  EXPECT_EQ(get(ready).presented_at, now);
  EXPECT_EQ(get(presented).presented_at, std::nullopt);
  EXPECT_EQ(get(rejected).status, CandidateStatus::rejected);
}

TEST_F(CandidateStoreTest, EvidenceFollowsStoredSignalsOldestFirst) {
  Signal s;
  s.source = "pnp";
  s.device_key = key;
  s.association = store::Association::exact;
  std::vector<Signal> signals;
  // Four signals get ids 1 to 4, observed at 300, 100, 200 and 100.
  for (std::int64_t at : {300, 100, 200, 100}) {
    s.observed_at = at;
    signals.push_back(s);
  }
  ASSERT_TRUE(store::record_signals(store(), signals));
  // Signal 3 now has a kind the reader does not know.
  exec("UPDATE signals SET kind = 'unplugged' WHERE id = 3");
  const std::int64_t id = insert_row(0, 1);
  const std::int64_t links[] = {1, 2, 3, 4, 4, 77};  // 77 was pruned
  ASSERT_TRUE(link_candidate_signals(store(), id, links));
  // The duplicate 4 is linked once, and 77, which matches no stored signal, is still linked: 1, 2,
  // 3, 4 and 77.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 5);

  const auto evidence = candidate_evidence(store(), id).value();
  std::vector<std::int64_t> ids;
  for (const auto& signal : evidence) ids.push_back(signal.id.value_or(0));
  // Evidence is the linked signals that exist and decode, oldest first with id breaking ties. That
  // gives 2 and 4 at 100, then 1 at 300; 3 and 77 are left out.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4, 1}));

  const std::int64_t missing[] = {1};
  // Linking to a candidate id that does not exist fails with a prefixed error.
  auto refused = link_candidate_signals(store(), 99, missing);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("could not link the candidate's evidence: "));
}

TEST_F(CandidateStoreTest, CursorReadsOnlyWholeNumbers) {
  // With no stored cursor the value is 0.
  EXPECT_EQ(load_suggest_cursor(store()).value(), 0);
  // Only a whole string of an optional sign and digits that fits int64 is read; anything else
  // gives 0 rather than an error.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"12a", 0}, {"+12", 12}, {"-5", -5}, {"", 0}, {" 7", 0}, {"99999999999999999999", 0}};
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(store::write_meta(store(), "suggest_cursor", text));
    EXPECT_EQ(load_suggest_cursor(store()).value(), expected) << text;
  }
  // A negative cursor is saved as plain decimal text.
  ASSERT_TRUE(save_suggest_cursor(store(), -7));
  EXPECT_EQ(store::read_meta(store(), "suggest_cursor").value(), "-7");
  ASSERT_TRUE(save_suggest_cursor(store(), 42));
  EXPECT_EQ(load_suggest_cursor(store()).value(), 42);
}

TEST_F(CandidateStoreTest, SignalBatchesPassUndecodableRows) {
  // An empty table gives no last id and no rows.
  auto empty = read_signals_after(store(), 0, 10).value();
  EXPECT_EQ(empty.last_id, std::nullopt);
  EXPECT_EQ(empty.rows, 0u);

  Signal s;
  s.source = "pnp";
  ASSERT_TRUE(store::record_signals(store(), std::vector<Signal>(5, s)));
  // Row 2 gets an unknown kind and row 3 an association in the wrong case; both are undecodable.
  exec("UPDATE signals SET kind = 'unplugged' WHERE id = 2");
  exec("UPDATE signals SET association = 'Exact' WHERE id = 3");

  // With a limit of 3, rows 1 to 3 are read: rows and last_id count all three, but only row 1
  // decodes, so the cursor moves past rows that cannot be read.
  auto first = read_signals_after(store(), 0, 3).value();
  EXPECT_EQ(first.last_id, 3);
  EXPECT_EQ(first.rows, 3u);
  ASSERT_EQ(first.signals.size(), 1u);
  EXPECT_EQ(first.signals[0].id, 1);

  // UINT64_MAX as a limit reads the remaining rows 4 and 5 without overflow.
  auto rest = read_signals_after(store(), 3, UINT64_MAX).value();
  EXPECT_EQ(rest.last_id, 5);
  EXPECT_EQ(rest.rows, 2u);
  EXPECT_EQ(rest.signals.size(), 2u);
  // Reading after the last id finds nothing.
  EXPECT_EQ(read_signals_after(store(), 5, 10).value().rows, 0u);
}

TEST_F(CandidateStoreTest, PruneBoundaries) {
  // An open row expires once created more than 7 days ago, so a row created exactly 7 days ago
  // stays open.
  const std::int64_t expiring = insert_row(0, 1, "ready", now - 7 * day - 1);
  const std::int64_t young = insert_row(0, 1, "presented", now - 7 * day);
  const std::int64_t closed_old = insert_row(0, 1, "rejected");
  const std::int64_t closed_new = insert_row(0, 1, "dismissed");
  const std::int64_t sent_old = insert_row(0, 1, "confirmed");
  const std::int64_t sent_new = insert_row(0, 1, "confirmed");
  // A closed row is deleted once resolved more than 14 days ago. Resolution time outranks the
  // recent updated_at this row also has.
  exec("UPDATE candidates SET resolved_at = " + std::to_string(now - 14 * day - 1) +
       " WHERE id = " + std::to_string(closed_old));
  // Without resolved_at the last update counts.
  exec("UPDATE candidates SET updated_at = " + std::to_string(now - 14 * day) +
       " WHERE id = " + std::to_string(closed_new));
  // An uploaded confirmation is deleted once uploaded more than 30 days ago; exactly 30 days
  // stays.
  exec("UPDATE candidates SET uploaded_at = " + std::to_string(now - 30 * day - 1) +
       " WHERE id = " + std::to_string(sent_old));
  exec("UPDATE candidates SET uploaded_at = " + std::to_string(now - 30 * day) +
       " WHERE id = " + std::to_string(sent_new));
  // The link of a deleted row must go with it.
  exec("INSERT INTO candidate_signals VALUES (" + std::to_string(closed_old) + ", 1)");

  const auto counts = store::prune_candidates(store(), now).value();
  // One row expires and two are deleted: closed_old and sent_old.
  EXPECT_EQ(counts.expired, 1u);
  EXPECT_EQ(counts.deleted, 2u);
  EXPECT_EQ(get(expiring).status, CandidateStatus::expired);
  // Expiring stamps resolved_at with the prune time.
  EXPECT_EQ(get(expiring).resolved_at, now);
  EXPECT_EQ(get(young).status, CandidateStatus::presented);
  EXPECT_EQ(get_candidate(store(), closed_old).value(), std::nullopt);
  EXPECT_EQ(get_candidate(store(), sent_old).value(), std::nullopt);
  EXPECT_EQ(get(closed_new).status, CandidateStatus::dismissed);
  EXPECT_EQ(get(sent_new).status, CandidateStatus::confirmed);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 0);
}

TEST_F(CandidateStoreTest, RowCapDropsTheOldestOpenRow) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
      "INSERT INTO candidates (device_key, detector, window_start, window_end, suggested_seconds, "
      "tier, reasons, counts, ruleset_version, status, created_at, updated_at) "
      "SELECT 'k', 'device_problem', 1, 2, 60, 'strong', '[]', '[0,0,0,0,0,0,0,0,0,0]', '1', "
      "'ready', " +
      std::to_string(now) + " - (i % 2), " + std::to_string(now) + " FROM n");
  // One row over the cap of 2000 means one deletion.
  EXPECT_EQ(store::prune_candidates(store(), now).value().deleted, 1u);
  // Ids 1, 3, 5, ... share the oldest created_at; the lowest id goes.
  EXPECT_EQ(scalar("SELECT MIN(id) FROM candidates"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 2000);
}

TEST_F(CandidateStoreTest, RowCapKeepsConfirmationsNotYetUploaded) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO candidates (device_key, detector, window_start, window_end, suggested_seconds, "
      "tier, reasons, counts, ruleset_version, status, created_at, updated_at) "
      "SELECT 'k', 'device_problem', 1, 2, 60, 'strong', '[]', '[0,0,0,0,0,0,0,0,0,0]', '1', "
      "'ready', " +
      std::to_string(now) + ", " + std::to_string(now) + " FROM n");
  // Beyond the cap by age, but its confirmation has not reached the account yet.
  const std::int64_t confirmed = insert_row(0, 1, "confirmed", now - 2);
  // A rejected row created now makes the table 2002 rows.
  const std::int64_t rejected = insert_row(0, 1, "rejected", now);
  // One row is deleted, the rejected one. The unuploaded confirmation is passed over though it is
  // the oldest, leaving 2000 ready rows and the confirmation.
  EXPECT_EQ(store::prune_candidates(store(), now).value().deleted, 1u);
  EXPECT_EQ(get(confirmed).status, CandidateStatus::confirmed);
  EXPECT_EQ(get_candidate(store(), rejected).value(), std::nullopt);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 2001);
}

TEST_F(CandidateStoreTest, TwoConnectionsStoringAtOnceLoseNothing) {
  constexpr int per_thread = 30;
  // Each thread opens its own connection and stores for its own device. Signal ids start at 1 and
  // at 1000, so the two threads never share evidence.
  auto writer = [&](std::string device, std::int64_t first_id) {
    auto own = store::open_store(db_path());
    ASSERT_TRUE(own) << own.error();
    for (int i = 0; i < per_thread; ++i) {
      // Windows an hour apart: every detection is a row of its own.
      auto d = detection(i * 60 * minute, i * 60 * minute + minute, {first_id + i});
      d.device_key = device;
      auto result = store_candidate(*own, d, now);
      ASSERT_TRUE(result) << result.error();
      ASSERT_EQ(result->outcome, StoreOutcome::created);
    }
  };
  std::thread a(writer, "A", 1), b(writer, "B", 1000);
  a.join();
  b.join();
  // 30 rows and 30 links per thread; a merge or a failed write under contention would change these
  // totals.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 2 * per_thread);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 2 * per_thread);
}

}  // namespace
}  // namespace ambertide::suggest
