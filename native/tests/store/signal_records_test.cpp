/*
 * Tests the signal-record functions against a real SQLite file that StoreTest opens fresh for each
 * test. The functions covered record batches, query with filters and limits, summarize counts and
 * devices, prune by age and by row caps, keep the watcher log, clear the store and cap candidate
 * rows. Many tests write rows directly through exec or a prepared statement, bypassing
 * record_signals. This lets them plant values it would never write, such as unknown kinds, wrongly
 * cased associations, unparsable detail or text in an integer column, and then check that reads
 * skip them or fail. Other tests open a second connection on the same file, from the test body or
 * from threads, to check that concurrent writers neither wait on a prune nor lose rows.
 */
#include "store/signal_records.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/candidate_tables.h"
#include "store_fixture.h"

namespace ambertide::store {
namespace {

using nlohmann::json;

// A fixed millisecond timestamp keeps every expected value independent of the clock; day is 24 *
// 60 * 60 * 1000 ms and sets the prune windows below.
constexpr std::int64_t now = 1'760'000'000'000;
constexpr std::int64_t day = 86'400'000;

// Every signal built here is an exact-association pnp signal with the same name and category. Only
// time, kind and key vary, and passing std::nullopt as key gives a signal tied to no device.
Signal device_signal(std::int64_t at, SignalKind kind = SignalKind::device_connected,
                     std::optional<std::string> key = "046D:C52B") {
  Signal s;
  s.observed_at = at;
  s.kind = kind;
  s.source = source::pnp;
  s.device_key = std::move(key);
  s.device_name = "Receiver";
  s.category = "receiver";
  s.association = Association::exact;
  return s;
}

class SignalRecordsTest : public StoreTest {
 protected:
  // The large limit keeps the default limit of 200 (see QueryFiltersAndLimits) from cutting
  // results, and value() assumes the query succeeded.
  std::vector<Signal> all() { return query_signals(store(), {.limit = 100000}).value(); }
};

TEST_F(SignalRecordsTest, RecordAndReadBackNewestFirst) {
  auto first = device_signal(now - 10);
  first.detail = json{{"count", 3}, {"serial", "ABC"}};
  auto second = device_signal(now, SignalKind::device_disconnected);
  second.detail = json{{"serial", "ABC"}};
  // Details go through sanitize_details on the way in, so "serial" never reaches the table.
  ASSERT_EQ(record_signals(store(), {first, second}).value(), 2u);

  const auto signals = all();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[0].kind, SignalKind::device_disconnected);
  // The second signal's only key, "serial", is not allowed, so nothing remains and its detail
  // reads back absent rather than as an empty object.
  EXPECT_EQ(signals[0].detail, std::nullopt);
  // An emptied detail is stored as SQL NULL, not as the text "{}".
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals WHERE detail IS NULL"), 1);
  // Ids are assigned on insert, so the id is copied before comparing whole signals; the expected
  // detail keeps only "count".
  first.id = signals[1].id;
  first.detail = json{{"count", 3}};
  EXPECT_EQ(signals[1], first);
  // An empty batch is not an error; it reports zero rows written.
  EXPECT_EQ(record_signals(store(), {}).value(), 0u);
}

// The trigger refuses only the third row. The test expects none of the batch kept, SQLite's
// message carried in the error, and no transaction left open.
TEST_F(SignalRecordsTest, BatchIsAllOrNothing) {
  exec("CREATE TRIGGER boom BEFORE INSERT ON signals WHEN NEW.source = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto bad = device_signal(now);
  bad.source = "boom";
  auto result = record_signals(store(), {device_signal(now), device_signal(now), bad});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "could not record the observation: refused");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals"), 0);
  // A failed batch must be rolled back, not left pending on the connection where a later write
  // would join it.
  EXPECT_FALSE(store().connection().in_transaction());
}

// Five rows in all: the two valid ones, one with an unknown kind, one with the association 'Exact'
// (parsing is case sensitive), and one with detail that is not JSON.
TEST_F(SignalRecordsTest, UnknownKindsAndAssociationsAreSkippedNotErrors) {
  ASSERT_TRUE(record_signals(store(), {device_signal(now), device_signal(now - 1)}));
  exec("INSERT INTO signals (observed_at, kind, source) VALUES (" + std::to_string(now) +
       ", 'device_vanished', 'pnp')");
  exec("INSERT INTO signals (observed_at, kind, source, association, detail) VALUES (" +
       std::to_string(now) + ", 'device_error', 'pnp', 'Exact', NULL)");
  exec("INSERT INTO signals (observed_at, kind, source, detail) VALUES (" + std::to_string(now) +
       ", 'device_error', 'pnp', '{not json')");
  // The query drops the unknown-kind and 'Exact' rows. The '{not json' row is kept and reads back
  // with no detail.
  EXPECT_EQ(all().size(), 3u);
  // Counting looks at raw rows and decodes nothing, so all five count.
  EXPECT_EQ(count_signals_since(store(), 0).value(), 5u);
  const auto summary = summarize_signals_since(store(), 0).value();
  EXPECT_EQ(summary.signals, 4u);  // the unknown kind counts nowhere
  EXPECT_EQ(summary.device_connects, 2u);
  // The summary groups on the kind column alone, so the row query_signals rejects for its
  // association still counts as a device error.
  EXPECT_EQ(summary.device_errors, 2u);
  // The JSON form lists its fields in this fixed order and includes zero counts.
  EXPECT_EQ(to_json(summary).dump(),
            R"({"signals":4,"device_disconnects":0,"device_connects":2,"display_changes":0,)"
            R"("device_errors":2,"unexpected_restarts":0,"restarts":0,"adapter_changes":0,)"
            R"("sleep_wake":0,"ruveriduz_lifecycle":0})");
}

// Stored details read back as a full parse and the detail filter would give,
// whatever the text's shape.
TEST_F(SignalRecordsTest, StoredDetailsReadAsTheFullParseGives) {
  // Each text is written raw and read back. The expected value is what json::parse followed by
  // sanitize_details gives, or absent when the parse throws. The texts cover duplicate keys,
  // leading zeros, numbers beyond 64 bits, trailing text, non-object roots, keys in the wrong case
  // and invalid UTF-8.
  const std::vector<std::string> texts = {
      R"({"count":3,"problem":"cannot start","up":true,"width":-12})",
      R"({})",
      R"({"count":0,"up":false,"from":null})",
      R"({ "count" : 3 })",
      R"({"count":3,"count":4})",
      R"({"count":007})",
      R"({"count":-0,"width":18446744073709551615,"height":99999999999999999999})",
      R"({"count":123456789012345678,"width":1234567890123456789})",
      R"({"refresh_hz":59.94,"width":1e3,"height":2E2})",
      R"({"problem":"café","reason":"tab	here","kind":"é"})",
      R"({"problem":"a\b","reason":"#{x}"})",
      R"({"problem":"unterminated)",
      R"({"count":3,})",
      R"({"count":3}x)",
      R"({"count":tru})",
      R"({"count":truex})",
      R"({"displays":[1,2],"up":true})",
      R"(["up"])",
      R"("text")",
      R"({"unknown":1,"Count":2})",
      R"({"count":3,"serial":"ABC","up":true})",
      R"({"width":1,"count":2,"height":3})",
      R"({"problem":"#{x}","problem":"ok"})",
      R"({"problem":"ok","reason":"a@b"})",
      "{\"problem\":\"\xC3\x28\"}",
  };
  for (const std::string& text : texts) {
    // Emptying the table first leaves exactly one row, so signals[0] is this text's row.
    exec("DELETE FROM signals");
    // Binding the text through a prepared statement stores it byte for byte, without the
    // sanitizing record_signals applies.
    auto stmt = store().connection().prepare(
        "INSERT INTO signals (observed_at, kind, source, detail) VALUES (1, 'device_error', "
        "'pnp', ?1)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, std::string_view(text)));
    ASSERT_TRUE(stmt->run());
    std::optional<json> expected;
    // A text nlohmann::json rejects leaves expected empty, so the stored row must read back with
    // no detail at all.
    try {
      expected = sanitize_details(json::parse(text));
    } catch (const std::exception&) {
    }
    const auto signals = all();
    ASSERT_EQ(signals.size(), 1u) << text;
    EXPECT_EQ(signals[0].detail, expected) << text;
    // json equality can treat an integer and a float of the same value as equal, so the dumps are
    // also compared to pin the number types and formatting.
    if (signals[0].detail && expected) {
      EXPECT_EQ(signals[0].detail->dump(), expected->dump()) << text;
    }
  }
}

TEST_F(SignalRecordsTest, ColumnOfWrongTypeFailsTheQuery) {
  // observed_at holds text that is not an integer.
  exec("INSERT INTO signals (observed_at, kind, source) VALUES ('soon', 'device_error', 'pnp')");
  // Unlike an unknown kind, which is skipped, a column that cannot be read as its type fails the
  // whole query with a prefixed error.
  auto result = query_signals(store(), {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("could not read observations: ")) << result.error();
}

TEST_F(SignalRecordsTest, QueryFiltersAndLimits) {
  std::vector<Signal> batch;
  // 250 connects one millisecond apart, from now back to now - 249.
  for (int i = 0; i < 250; ++i) batch.push_back(device_signal(now - i));
  // Two disconnects at now - 5 follow, one for the default key and one for "OTHER", making 252
  // rows.
  batch.push_back(device_signal(now - 5, SignalKind::device_disconnected));
  batch.push_back(device_signal(now - 5, SignalKind::device_disconnected, "OTHER"));
  ASSERT_TRUE(record_signals(store(), batch));

  // No limit given: the default of 200 applies.
  EXPECT_EQ(query_signals(store(), {}).value().size(), 200u);
  // UINT64_MAX as a limit returns every row instead of overflowing into an error or zero.
  EXPECT_EQ(query_signals(store(), {.limit = UINT64_MAX}).value().size(), 252u);
  // The filters combine. Only the default key's disconnect at now - 5 passes: the "OTHER"
  // disconnect fails on key and every connect fails on kind.
  auto filtered = query_signals(store(), {.device_key = "046D:C52B",
                                          .kind = SignalKind::device_disconnected,
                                          .since = now - 5})
                      .value();
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].device_key, "046D:C52B");
  // since is inclusive: the rows at now and now - 1 match, and they come newest first.
  auto since = query_signals(store(), {.since = now - 1, .limit = 10}).value();
  EXPECT_EQ(since.size(), 2u);
  EXPECT_EQ(since[0].observed_at, now);
}

TEST_F(SignalRecordsTest, DeviceSummaryTakesTheLatestRowsNameAndCategory) {
  auto old = device_signal(now - 100);
  // Both rows have the same observed_at, so the row inserted later, with the higher id, is the
  // latest. Its missing name is what the summary reports.
  auto latest = device_signal(now - 100);  // same time, higher id: latest
  latest.device_name.reset();
  auto other = device_signal(now - 50, SignalKind::device_connected, "AAAA:0001");
  // The resumed signal has no device key, so it belongs to no device summary.
  ASSERT_TRUE(record_signals(store(), {old, latest, other, device_signal(now, SignalKind::system_resumed, std::nullopt)}));
  const auto devices = summarize_devices(store()).value();
  ASSERT_EQ(devices.size(), 2u);
  // Devices are ordered by last seen: AAAA:0001 at now - 50 comes before the other key at now -
  // 100.
  EXPECT_EQ(devices[0].device_key, "AAAA:0001");
  // The name comes from the latest row (null), the category is kept, last_seen is now - 100 and
  // both rows of the key are counted.
  EXPECT_EQ(devices[1], (DeviceSummary{"046D:C52B", std::nullopt, "receiver", now - 100, 2}));
  // 1759999999900 is now - 100; a missing name is written as JSON null, not left out.
  EXPECT_EQ(to_json(devices[1]).dump(),
            R"({"device_key":"046D:C52B","device_name":null,"category":"receiver",)"
            R"("last_seen":1759999999900,"count":2})");
}

TEST_F(SignalRecordsTest, PruneKeepsExactlyFourteenDays) {
  ASSERT_TRUE(
      record_signals(store(), {device_signal(now - 14 * day), device_signal(now - 14 * day - 1)}));
  // The cutoff keeps the boundary: only the older row goes. The outcome reads one row deleted and
  // the prune finished.
  EXPECT_EQ(prune_store(store(), now, 14).value(), (PruneOutcome{1, true}));
  const auto left = all();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].observed_at, now - 14 * day);
  // Extreme inputs saturate instead of wrapping.
  EXPECT_EQ(prune_observations(store(), INT64_MIN, UINT32_MAX, 10).value(),
            (PruneOutcome{0, true}));
}

TEST_F(SignalRecordsTest, PruneKeepsTheNewestRowsAndLogEntries) {
  // 20 001 rows, none old enough to expire, so only the row cap can remove any.
  std::vector<Signal> batch(20'001, device_signal(now));
  ASSERT_TRUE(record_signals(store(), batch));
  for (int i = 0; i < 510; ++i) ASSERT_TRUE(write_watcher_log(store(), now + i, "store", "x"));
  // One row over a cap of 20 000 gives one deletion. All share one timestamp, so the lowest id
  // goes first.
  EXPECT_EQ(prune_store(store(), now, 14).value(), (PruneOutcome{1, true}));
  EXPECT_EQ(scalar("SELECT MIN(id) FROM signals"), 2);
  // The log keeps its newest 500 of 510 entries, so the ten with the earliest times are removed
  // and the oldest left is now + 10.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM watcher_log"), 500);
  EXPECT_EQ(scalar("SELECT MIN(at) FROM watcher_log"), now + 10);
}

// A long history goes in pieces, each its own transaction: another connection
// writes between them without waiting, a stop between them keeps what was
// deleted, and the next prune finishes the work (old rows first, then the
// excess over the rows to keep, then the log).
TEST_F(SignalRecordsTest, ALongHistoryIsPrunedInPiecesThatOthersCanWriteBetween) {
  // piece is how many old rows one prune transaction deletes. The history is two full pieces plus
  // 7 rows 30 days old, then 13 current rows and 510 log entries.
  const auto piece = static_cast<std::uint64_t>(prune_piece_signals);
  ASSERT_TRUE(
      record_signals(store(), std::vector<Signal>(2 * piece + 7, device_signal(now - 30 * day))));
  ASSERT_TRUE(record_signals(store(), std::vector<Signal>(13, device_signal(now))));
  for (int i = 0; i < 510; ++i) ASSERT_TRUE(write_watcher_log(store(), now + i, "store", "x"));

  // A second store on the same file plays the other writer.
  auto other = open_store(db_path());
  ASSERT_TRUE(other) << other.error();
  int asked = 0;
  // The callback runs between pieces. It first writes through the other connection, which checks
  // that no lock is held at that moment, and it asks to stop on its second call.
  const auto stop_after_two = [&] {
    // No piece holds the lock now: the observer's batch goes in at once.
    EXPECT_TRUE(record_signals(*other, {device_signal(now + 1)}));
    return ++asked == 2;
  };
  // Two pieces finish before the stop, so 2 * piece rows are deleted and the outcome is not
  // finished. The log is pruned last, so it still has all 510 entries.
  EXPECT_EQ(prune_observations(store(), now, 14, 10, stop_after_two).value(),
            (PruneOutcome{2 * piece, false}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM watcher_log"), 510);

  // The second run deletes the 7 remaining old rows. That leaves the 13 current rows plus the two
  // observer rows, 15 in all, and 5 more go to reach the 10 rows to keep. Only then is the log cut
  // to 500.
  EXPECT_EQ(prune_observations(store(), now, 14, 10).value(), (PruneOutcome{7 + 5, true}));
  // Only rows at now and the observer's now + 1 are left.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals WHERE observed_at < " + std::to_string(now)), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals"), 10);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM watcher_log"), 500);
}

TEST_F(SignalRecordsTest, WatcherLogCutsMessagesAndDefaultsItsLimit) {
  std::string long_message;
  // 500 two-byte characters, 1000 bytes.
  for (int i = 0; i < 500; ++i) long_message += "\u00E9";
  // The message is cut to 300 characters and the cut falls between characters. The 120 short
  // entries that follow are all older.
  ASSERT_TRUE(write_watcher_log(store(), now, "devices", long_message));
  for (int i = 1; i <= 120; ++i) ASSERT_TRUE(write_watcher_log(store(), now - i, "store", "m"));
  const auto entries = read_watcher_log(store(), 0).value();
  // A limit of 0 means the default, which returns the newest 100 entries.
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries[0].watcher, "devices");
  EXPECT_EQ(entries[0].message.size(), 600u);  // 300 two-byte characters
  // An explicit limit is honoured as given.
  EXPECT_EQ(read_watcher_log(store(), 5).value().size(), 5u);
}

TEST_F(SignalRecordsTest, ClearKeepsSettingsCursorAndConfirmedSuggestions) {
  ASSERT_TRUE(record_signals(store(), {device_signal(now)}));
  ASSERT_TRUE(write_watcher_log(store(), now, "store", "x"));
  // Three of these keys are settings or the suggestion cursor and must survive the clear;
  // last_alive and last_stop must not.
  for (const char* key : {"enabled", "tray_explained", "suggest_cursor", "last_alive", "last_stop"}) {
    ASSERT_TRUE(write_meta(store(), key, "1"));
  }
  for (const char* status : {"ready", "confirmed", "confirmed_edited", "rejected"}) {
    // One candidate per status, each linked to signal 1, so the links of removed candidates must
    // go with them.
    exec(std::string("INSERT INTO candidates (device_key, detector, window_start, window_end, "
                     "suggested_seconds, tier, reasons, counts, ruleset_version, status, "
                     "created_at, updated_at) VALUES ('k', 'device_problem', 1, 2, 60, 'strong', "
                     "'[]', '{}', '1', '") + status + "', 1, 1)");
    exec("INSERT INTO candidate_signals VALUES (last_insert_rowid(), 1)");
  }
  ASSERT_TRUE(clear_observations_store(store()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM watcher_log"), 0);
  // Only last_alive and last_stop are removed from meta.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key IN ('last_alive', 'last_stop')"), 0);
  // The three kept keys plus schema_version, which opening the store writes, make 4.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key IN ('enabled', 'tray_explained', "
                   "'suggest_cursor', 'schema_version')"),
            4);
  // Of the four statuses only confirmed and confirmed_edited survive, each with its link.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidate_signals"), 2);
  // Ids are never reused after a clear.
  ASSERT_TRUE(record_signals(store(), {device_signal(now)}));
  // The first id after the clear is 2, not 1: the clear empties rows but keeps the id sequence.
  EXPECT_EQ(scalar("SELECT id FROM signals"), 2);
}

TEST_F(SignalRecordsTest, CandidateCapNeverDropsUnuploadedConfirmations) {
  // 2010 confirmed rows with no uploaded_at, 10 over the 2000-row cap used elsewhere. created_at
  // counts down by i, so their ages differ.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2010) "
       "INSERT INTO candidates (device_key, detector, window_start, window_end, suggested_seconds, "
       "tier, reasons, counts, ruleset_version, status, created_at, updated_at) "
       "SELECT 'k', 'device_problem', 1, 2, 60, 'strong', '[]', '{}', '1', 'confirmed', " +
       std::to_string(now) + " - i, " + std::to_string(now) + " FROM n");
  const auto counts = prune_candidates(store(), now).value();
  // None is deleted, although age alone would put ten of them beyond the cap.
  EXPECT_EQ(counts.deleted, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM candidates"), 2010);
}

TEST_F(SignalRecordsTest, TwoConnectionsWritingAtOnceLoseNothing) {
  // Each thread writes 40 batches of 25 signals plus a meta write per batch, so the two
  // connections contend for the write lock throughout.
  constexpr int batches = 40, per_batch = 25;
  auto writer = [&](std::string key) {
    auto own = open_store(db_path());
    ASSERT_TRUE(own) << own.error();
    for (int b = 0; b < batches; ++b) {
      std::vector<Signal> batch(per_batch, device_signal(now, SignalKind::device_connected, key));
      auto written = record_signals(*own, batch);
      ASSERT_TRUE(written) << written.error();
      ASSERT_TRUE(write_meta(*own, "last_alive", std::to_string(b)));
    }
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  // 2 * 40 * 25 = 2000: any write that failed on a busy database instead of waiting would show up
  // as a missing row or a failed ASSERT in the thread.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM signals"), 2 * batches * per_batch);
}

}  // namespace
}  // namespace ambertide::store
