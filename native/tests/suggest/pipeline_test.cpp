/*
 * Tests the suggestion pipeline end to end against a real SQLite observation store kept in a
 * temporary directory. Each test inserts signals, drives read_new_signals,
 * close_quiet_clusters_step, read_signals_into_clusters, persist_candidates or recheck_candidates
 * with an explicit time in milliseconds, and checks the outcome in four places: the candidates and
 * candidate_signals rows, the saved "suggest_cursor" meta value, the watcher log and the notifier
 * calls. Failures are injected with SQLite triggers that RAISE(ABORT) on chosen inserts. Dropping
 * the trigger afterwards shows what a later call retries.
 */
#include "suggest/pipeline.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "store/observation_store.h"
#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "support/temp_dir.h"

namespace ambertide::suggest {
namespace {

using store::Association;
using store::Signal;
using store::SignalKind;

// One minute in milliseconds, the unit of every observed_at value and every time passed to the
// pipeline.
constexpr std::int64_t minute = 60'000;
// Base time for device signals, far above the small observed_at values 1, 2, ... that the bulk
// inserts use, so bulk rows always lie long before any cluster.
constexpr std::int64_t t0 = 1'700'000'000'000;
// Makes every insert into candidates abort with 'disk is full'; tests drop it by the name
// no_candidates to let a retry succeed.
constexpr char fail_candidates[] =
    "CREATE TRIGGER no_candidates BEFORE INSERT ON candidates "
    "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";

class PipelineTest : public ::testing::Test {
 protected:
  // An ASSERT here ends the test before its body runs. The notifier only records each value it is
  // called with, so tests compare the whole sequence of calls.
  void SetUp() override {
    auto opened = store::open_store(dir_ / "observations.sqlite");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
    notifier_ = [this](std::uint64_t open) { notified_.push_back(open); };
  }

  store::ObservationStore& store() { return *store_; }

  void exec(const std::string& sql) {
    auto done = store().connection().exec(sql);
    ASSERT_TRUE(done) << done.error();
  }

  // With a key this is a "pnp" device signal with exact association; with std::nullopt it is a
  // keyless system signal with no association, which never clusters. A failed insert records a
  // non-fatal failure and returns 0. Tests rely on ids counting 1, 2, ... in the fresh store.
  std::int64_t insert(SignalKind kind, std::int64_t at,
                      std::optional<std::string> key = "046D:C52B") {
    Signal s;
    s.observed_at = at;
    s.kind = kind;
    s.source = key ? "pnp" : "ruveriduz";
    s.device_key = key;
    s.association = key ? Association::exact : Association::none;
    auto id = store::insert_signal(store(), s);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  // Three drops and returns, a minute apart, starting at `start`.
  void reconnect_cycles(std::int64_t start) {
    for (int i = 0; i < 3; ++i) {
      insert(SignalKind::device_disconnected, start + (2 * i) * minute);
      insert(SignalKind::device_connected, start + (2 * i + 1) * minute);
    }
  }

  // Gives std::nullopt both when the read fails and when no cursor has been saved, so
  // EXPECT_FALSE(cursor()) covers either case.
  std::optional<std::string> cursor() {
    auto value = store::read_meta(store(), "suggest_cursor");
    return value ? *value : std::nullopt;
  }

  // Each entry reads "watcher: message", at most 100 of them; a failed read yields an empty list.
  std::vector<std::string> log_messages() {
    std::vector<std::string> messages;
    for (const auto& row :
         store::read_watcher_log(store(), 100).value_or(std::vector<store::WatcherLogEntry>{})) {
      messages.push_back(row.watcher + ": " + row.message);
    }
    return messages;
  }

  // Returns -1 when the count cannot be prepared or stepped, so a broken query is not mistaken for
  // zero rows.
  std::int64_t candidate_rows() {
    auto stmt = store().connection().prepare("SELECT COUNT(*) FROM candidates");
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return stmt->column_int64(0).value_or(-1);
  }

  // Declared before store_ so it is destroyed after it: the store is closed before the directory
  // is removed.
  test::TempDir dir_;
  // Optional because an ObservationStore only comes from open_store in SetUp.
  std::optional<store::ObservationStore> store_;
  PipelineState pipeline_;
  std::vector<std::uint64_t> notified_;
  // Assigned in SetUp, where it captures this to append to notified_.
  ChangeNotifier notifier_;
};

// On an empty store a read leaves the position at 0, saves no cursor and notifies nobody.
TEST_F(PipelineTest, NothingNewAndNoOpenClusterWritesNoCursor) {
  read_new_signals(store(), pipeline_, notifier_, t0);
  EXPECT_FALSE(cursor());
  EXPECT_TRUE(notified_.empty());
  EXPECT_EQ(pipeline_.read_position, 0);
}

TEST_F(PipelineTest, SavedCursorStaysBelowTheOldestOpenMember) {
  // Id 1 is read past but joins no cluster. The cursor is saved as first_member - 1 = 2 - 1 = 1,
  // so a restart reads the open cluster again from id 2, while the read position is already 3.
  insert(SignalKind::system_suspended, t0 - 3'600'000, std::nullopt);  // id 1, never clusters
  const std::int64_t first_member = insert(SignalKind::device_disconnected, t0);
  insert(SignalKind::device_connected, t0 + 1000);
  read_new_signals(store(), pipeline_, notifier_, t0 + 2000);
  EXPECT_EQ(pipeline_.read_position, 3);
  EXPECT_EQ(cursor(), std::to_string(first_member - 1));

  // Later members move the read position, not the saved cursor, which is
  // written again on every read while the cluster is open.
  insert(SignalKind::device_disconnected, t0 + 5000);
  // Overwriting the cursor with "77" shows that the next read rewrites it to "1" instead of
  // leaving it.
  ASSERT_TRUE(store::write_meta(store(), "suggest_cursor", "77"));
  read_new_signals(store(), pipeline_, notifier_, t0 + 6000);
  EXPECT_EQ(pipeline_.read_position, 4);
  EXPECT_EQ(cursor(), "1");
  ASSERT_TRUE(store::write_meta(store(), "suggest_cursor", "77"));
  // No new rows arrive here, yet the read still writes the cursor back to "1".
  read_new_signals(store(), pipeline_, notifier_, t0 + 7000);
  EXPECT_EQ(cursor(), "1");
}

// A long unread history is read a few batches at a time: the observer goes on
// with the rest in its next passes, and the cursor follows each read.
TEST_F(PipelineTest, ALongUnreadHistoryIsReadAFewBatchesAtATime) {
  // One row more than a single read takes. All rows are power rows that never cluster, so the
  // cursor follows the read position: limit rows after the first read with behind set, and the
  // last row after the second read.
  const auto rows = static_cast<std::int64_t>(batches_per_read) * signal_batch_rows + 1;
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
       std::to_string(rows) +
       ") INSERT INTO signals (observed_at, kind, source) SELECT i, 'system_suspended', 'power' "
       "FROM n;");
  read_new_signals(store(), pipeline_, notifier_, t0);
  EXPECT_TRUE(pipeline_.behind);
  EXPECT_EQ(pipeline_.read_position, rows - 1);
  EXPECT_EQ(cursor(), std::to_string(rows - 1));
  read_new_signals(store(), pipeline_, notifier_, t0);
  EXPECT_FALSE(pipeline_.behind);
  EXPECT_EQ(pipeline_.read_position, rows);
  EXPECT_EQ(cursor(), std::to_string(rows));
}

// A history read long after it was stored: rows that never cluster, then three
// drops and returns of one device whose six rows lie around the limit of one
// read. However the reads cut it, the cluster is judged whole: one suggestion
// of all six, made once, whether heartbeats come while the observer is still
// catching up or it stops midway and a new start reads on from the cursor.
TEST_F(PipelineTest, AClusterAroundTheReadLimitIsJudgedWholeAndOnce) {
  // The number of rows one read_new_signals call takes.
  const auto limit = static_cast<std::int64_t>(batches_per_read) * signal_batch_rows;
  const std::int64_t later = t0 + 60 * minute;
  // The six cluster rows get ids before + 1 to before + 6. For example, limit - 3 splits them
  // three and three across the first read boundary, limit puts all six in the second read, and 2 *
  // limit - 3 splits them across the second boundary.
  for (const std::int64_t before : std::initializer_list<std::int64_t>{
           10, 997, limit - 6, limit - 5, limit - 3, limit - 1, limit, limit + 1, 2 * limit - 3}) {
    for (const bool stop_midway : {false, true}) {
      SCOPED_TRACE(std::to_string(before) + (stop_midway ? " rows, stop midway" : " rows"));
      // The fixture store is shared by every loop case, so each case empties the tables and the
      // saved cursor first.
      exec("DELETE FROM candidate_signals; DELETE FROM candidates; DELETE FROM signals; "
           "DELETE FROM meta WHERE key = 'suggest_cursor';");
      exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(before) +
           ") INSERT INTO signals (observed_at, kind, source) SELECT i, 'system_suspended', "
           "'power' FROM n;");
      reconnect_cycles(t0);
      // Keeps notifications from earlier cases out of the final comparison.
      notified_.clear();

      // A local state per case, so no clusters or read position carry over from the previous case.
      PipelineState pipeline;
      // Starts an hour after t0, so the reconnect rows already look quiet at every heartbeat, even
      // at heartbeats that come before the reads have reached all six rows.
      std::int64_t now = later;
      const auto heartbeat = [&] {
        now += minute;
        close_quiet_clusters_step(store(), pipeline, notifier_, now);
      };
      // Simulates a shutdown after one read and one heartbeat. A fresh PipelineState then resumes
      // from the saved cursor, as a new process would.
      if (stop_midway) {
        read_new_signals(store(), pipeline, notifier_, now);  // the start's read
        heartbeat();                                          // the stop's
        pipeline = PipelineState{};                           // a new start
        auto saved = load_suggest_cursor(store());
        ASSERT_TRUE(saved) << saved.error();
        pipeline.read_position = *saved;
      }
      heartbeat();
      while (pipeline.behind) {  // the observer reads on, a heartbeat between reads
        read_new_signals(store(), pipeline, notifier_, now);
        heartbeat();
      }
      heartbeat();
      EXPECT_FALSE(pipeline.behind);
      EXPECT_EQ(candidate_rows(), 1);
      auto links = store().connection().prepare("SELECT COUNT(*) FROM candidate_signals");
      ASSERT_TRUE(links && links->step().value_or(false));
      EXPECT_EQ(links->column_int64(0).value_or(0), 6);
      // Across every split and restart there is exactly one notification, carrying 1.
      EXPECT_EQ(notified_, (std::vector<std::uint64_t>{1}));
    }
  }
}

// Drives read_signals_into_clusters directly with its own ClusterState and position, without the
// pipeline wrapper.
TEST_F(PipelineTest, AFullBatchIsFollowedByAnotherRead) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO signals (observed_at, kind, source) SELECT i, 'system_suspended', 'power' FROM "
      "n;");
  ClusterState state;
  std::int64_t position = 0;
  auto counts = read_signals_into_clusters(store(), state, position, t0);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->checked, 1000u);
  EXPECT_EQ(position, 1000);

  // A full batch counts rows, decodable or not: 1000 rows with 10 unknown kinds
  // and 5 more rows behind them are read in two batches.
  exec("UPDATE signals SET kind = 'unknown_kind' WHERE id <= 10;");
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
      "INSERT INTO signals (observed_at, kind, source) SELECT i, 'system_resumed', 'power' FROM "
      "n;");
  // A fresh state and position 0 make all 1005 rows be read again from the start.
  ClusterState fresh;
  position = 0;
  counts = read_signals_into_clusters(store(), fresh, position, t0);
  ASSERT_TRUE(counts) << counts.error();
  // 1005 rows minus the 10 undecodable ones gives 995 checked. Position 1005 shows the 5 trailing
  // rows were read in a second batch, because the first batch of 1000 counted as full even though
  // only 990 of its rows decoded.
  EXPECT_EQ(counts->checked, 995u);
  EXPECT_EQ(position, 1005);
}

TEST_F(PipelineTest, ABatchThatFailsMidwayKeepsWhatWasStoredBeforeAndNothingOfTheFailure) {
  // Builds a five-minute candidate whose window starts at start, linked to the given signal ids.
  const auto detected = [](std::string key, std::int64_t start, std::vector<std::int64_t> ids) {
    DetectedCandidate d;
    d.device_key = std::move(key);
    d.window_start = start;
    d.window_end = start + 5 * minute;
    d.suggested_seconds = 300;
    d.reasons = {"repeated_reconnects"};
    d.signal_ids = std::move(ids);
    return d;
  };
  const std::vector<DetectedCandidate> batch = {detected("046D:C52B", t0, {1, 2, 3}),
                                                detected("046D:085E", t0, {11, 12, 13}),
                                                detected("1532:0084", t0, {21, 22})};
  // Refuses only signal 13, the last link of the second detection, so the failure comes after that
  // candidate's row and its first two links were written.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON candidate_signals WHEN NEW.signal_id = 13 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  PersistCounts counts;
  const auto stored = persist_candidates(store(), batch, t0, counts);
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().ends_with("refused")) << stored.error();
  // Only the first detection is counted. The second is rolled back with its links 11 and 12, and
  // the third is never stored.
  EXPECT_EQ(counts.created, 1u);
  // The failed batch must not leave the connection inside a transaction.
  EXPECT_FALSE(store().connection().in_transaction());
  EXPECT_EQ(candidate_rows(), 1);
  auto links = store().connection().prepare(
      "SELECT group_concat(signal_id) FROM (SELECT signal_id FROM candidate_signals "
      "ORDER BY signal_id)");
  ASSERT_TRUE(links && links->step().value_or(false));
  EXPECT_EQ(links->column_text(0).value_or(""), "1,2,3");
}

TEST_F(PipelineTest, DetectionsThatFailToStoreWhileReadingAreStoredByTheNextRead) {
  reconnect_cycles(t0);
  // All seven rows are read in one batch, so the read position reaches 7.
  insert(SignalKind::device_connected, t0 + 60 * minute);  // closes the first cluster
  exec(fail_candidates);
  read_new_signals(store(), pipeline_, notifier_, t0 + 61 * minute);
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("suggest: reading new signals: ")) << log[0];
  // The read moves past the batch even though storing failed; the detection waits in
  // pending_detections and nothing is announced.
  EXPECT_EQ(pipeline_.read_position, 7);  // the batch is not read again
  EXPECT_EQ(pipeline_.clusters.pending_detections.size(), 1u);
  EXPECT_TRUE(notified_.empty());

  exec("DROP TRIGGER no_candidates;");
  // With the trigger gone, the next read stores the pending detection, announces it once and
  // empties the pending list.
  read_new_signals(store(), pipeline_, notifier_, t0 + 62 * minute);
  EXPECT_EQ(candidate_rows(), 1);
  EXPECT_EQ(notified_, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(pipeline_.clusters.pending_detections.empty());
}

TEST_F(PipelineTest, ASuggestionIsAnnouncedEvenWhenTheCursorCannotBeSaved) {
  reconnect_cycles(t0);
  insert(SignalKind::device_connected, t0 + 60 * minute);  // closes the first cluster
  // Blocks only the cursor write, so storing the candidate and notifying can still succeed.
  exec(
      "CREATE TRIGGER no_cursor BEFORE INSERT ON meta WHEN NEW.key = 'suggest_cursor' "
      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  read_new_signals(store(), pipeline_, notifier_, t0 + 61 * minute);
  EXPECT_EQ(candidate_rows(), 1);
  EXPECT_EQ(notified_, (std::vector<std::uint64_t>{1}));
  EXPECT_FALSE(cursor());
  EXPECT_EQ(pipeline_.read_position, 7);
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 1u);
  // The cursor failure is logged once, with the full store error after the step's prefix.
  EXPECT_EQ(log[0], "suggest: reading new signals: could not write store metadata: disk is full");
}

TEST_F(PipelineTest, QuietClustersCloseIntoASuggestionAndAFailureIsRetried) {
  reconnect_cycles(t0);
  const std::int64_t last = t0 + 5 * minute;
  // At 179 999 ms after the last signal the cluster stays open; at 180 000 ms it closes, so the
  // three-minute quiet time is inclusive.
  close_quiet_clusters_step(store(), pipeline_, notifier_, last + 179'999);
  EXPECT_EQ(candidate_rows(), 0);
  EXPECT_TRUE(notified_.empty());
  EXPECT_EQ(pipeline_.clusters.clusters.size(), 1u);

  exec(fail_candidates);
  // The cluster leaves the open list even though its candidate could not be stored; the next step
  // below still stores it.
  close_quiet_clusters_step(store(), pipeline_, notifier_, last + 180'000);
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("suggest: closing quiet clusters: ")) << log[0];
  EXPECT_TRUE(pipeline_.clusters.clusters.empty());

  exec("DROP TRIGGER no_candidates;");
  close_quiet_clusters_step(store(), pipeline_, notifier_, last + 240'000);
  EXPECT_EQ(candidate_rows(), 1);
  EXPECT_EQ(notified_, (std::vector<std::uint64_t>{1}));
  // The cursor is compared with the read position, not with the value saved
  // last: it keeps its lower value until new signals arrive.
  EXPECT_EQ(pipeline_.read_position, 6);
  // "0" is the value saved while the cluster starting at id 1 was open (first member 1 - 1),
  // although all six rows have been read.
  EXPECT_EQ(cursor(), "0");
  insert(SignalKind::system_suspended, last + 250'000, std::nullopt);
  read_new_signals(store(), pipeline_, notifier_, last + 250'000);
  // Once a new row id 7 is read and nothing is open, the cursor catches up to the read position,
  // 7.
  EXPECT_EQ(cursor(), "7");
}

TEST_F(PipelineTest, RecheckRunsTheRulesOverTheWholeHistory) {
  // A recheck of an empty store returns all-zero counts.
  auto empty = recheck_candidates(store(), t0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, PersistCounts{});

  reconnect_cycles(t0);
  reconnect_cycles(t0 + 120 * minute);
  insert(SignalKind::device_connected, t0 + 240 * minute);  // still open at the recheck
  // 13 rows are checked (6 + 6 + 1): the two closed cycle groups each give a candidate, and the
  // lone connect still open gives none. A recheck writes no cursor and logs nothing.
  auto counts = recheck_candidates(store(), t0 + 241 * minute);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->checked, 13u);
  EXPECT_EQ(counts->created, 2u);
  EXPECT_EQ(candidate_rows(), 2);
  EXPECT_FALSE(cursor());
  EXPECT_TRUE(log_messages().empty());

  // The evidence links recognise what an earlier run stored.
  auto again = recheck_candidates(store(), t0 + 241 * minute);
  ASSERT_TRUE(again) << again.error();
  // The second run checks the same 13 rows and creates nothing; the two stored candidates appear
  // in the last count.
  EXPECT_EQ(*again, (PersistCounts{13, 0, 0, 2}));
  EXPECT_EQ(candidate_rows(), 2);
}

TEST_F(PipelineTest, RecheckKeepsWhatItStoredBeforeAFailure) {
  reconnect_cycles(t0);
  reconnect_cycles(t0 + 120 * minute);
  // Refuses candidates whose window starts after t0 + 60 minutes, which is only the second group,
  // so the first group's candidate is stored before the failure.
  exec("CREATE TRIGGER no_later BEFORE INSERT ON candidates WHEN NEW.window_start > " +
       std::to_string(t0 + 60 * minute) + " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  auto failed = recheck_candidates(store(), t0 + 241 * minute);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk is full"), std::string::npos) << failed.error();
  EXPECT_EQ(candidate_rows(), 1);
  EXPECT_FALSE(store().connection().in_transaction());

  exec("DROP TRIGGER no_later;");
  auto again = recheck_candidates(store(), t0 + 241 * minute);
  ASSERT_TRUE(again) << again.error();
  // The retry creates only the missing candidate and finds the earlier one unchanged.
  EXPECT_EQ(again->created, 1u);
  EXPECT_EQ(again->unchanged, 1u);
}

}  // namespace
}  // namespace ambertide::suggest
