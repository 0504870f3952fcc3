/*
 * Tests how detect_lifecycle turns the previous run's last_alive and last_stop times, the boot
 * time and the restart records in the system log into ordered lifecycle signals. FakeEventLog
 * stands in for the log: query_system records each query and hands out a Cursor that renders the
 * held events as minimal XML, ten per fetch. That lets the tests also cover query_restart_events
 * with its paging and failure, and classify_shutdown, which picks the deciding record. Each
 * expected signal is checked to come from source ruveriduz with no device fields.
 */
#include "observe/lifecycle.h"

#include <gtest/gtest.h>

namespace ambertide::observe {
namespace {

using nlohmann::json;
using store::SignalKind;

// system_time is raw text, so malformed values reach parse_system_time unchanged.
struct LoggedEvent {
  std::uint32_t id;
  std::optional<std::string> system_time;  // absent: no SystemTime attribute
};

// Serves the events it holds (newest first) as rendered XML and remembers the
// queries made of it.
class FakeEventLog final : public platform::EventLog {
 public:
  // Served in this order, starting at index 0; a nullopt entry makes next return a nullopt slot in
  // the batch.
  std::vector<std::optional<LoggedEvent>> events;  // absent: rendering fails
  bool fail = false;
  std::vector<platform::SystemLogQuery> queries;
  // Counts calls to next, including the final empty one that ends paging.
  int fetches = 0;

  util::Result<std::unique_ptr<platform::EventLogCursor>> query_system(
      const platform::SystemLogQuery& query) override {
    queries.push_back(query);
    // The query is recorded before the failure, so tests can still check what was asked.
    if (fail) return util::fail("The RPC server is unavailable. (os error 1722)");
    return std::make_unique<Cursor>(*this);
  }

 private:
  class Cursor final : public platform::EventLogCursor {
   public:
    explicit Cursor(FakeEventLog& log) : log_(log) {}
    std::vector<std::optional<std::string>> next(std::uint32_t max_events,
                                                 std::uint32_t timeout_ms) override {
      // The code under test must page in batches of ten with a 2000 ms timeout; other values fail
      // the test from inside the fake.
      EXPECT_EQ(max_events, 10u);
      EXPECT_EQ(timeout_ms, 2000u);
      ++log_.fetches;
      std::vector<std::optional<std::string>> batch;
      // next_ persists across calls, so each fetch continues where the last one stopped, and an
      // empty batch marks the end.
      for (; batch.size() < max_events && next_ < log_.events.size(); ++next_) {
        const auto& event = log_.events[next_];
        if (!event) {
          batch.emplace_back();
          continue;
        }
        std::string xml = "<Event xmlns='e'><System><EventID Qualifiers='0'>" +
                          std::to_string(event->id) + "</EventID>";
        if (event->system_time) xml += "<TimeCreated SystemTime='" + *event->system_time + "'/>";
        batch.emplace_back(xml + "</System></Event>");
      }
      return batch;
    }

   private:
    FakeEventLog& log_;
    std::size_t next_ = 0;
  };
};

constexpr std::int64_t now = 1'709'640'000'000;             // 2024-03-05T12:00:00Z
constexpr std::int64_t boot = now - 600'000;                // booted ten minutes ago
constexpr std::int64_t last_alive = now - 3'600'000;        // 11:00
constexpr std::int64_t old_boot = last_alive - 86'400'000;  // no reboot since the last run
constexpr std::int64_t record_time = 1'709'639'100'000;     // 11:45, between the two
constexpr char record_text[] = "2024-03-05T11:45:00.0000000Z";

struct Expected {
  SignalKind kind;
  std::int64_t at;
  json detail;
};

// Checks order, time and detail, and that no signal carries a device key, name, category or
// association.
void expect_signals(const std::vector<store::Signal>& signals, const std::vector<Expected>& want) {
  ASSERT_EQ(signals.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(signals[i].kind, want[i].kind);
    EXPECT_EQ(signals[i].observed_at, want[i].at);
    EXPECT_EQ(signals[i].detail, want[i].detail);
    EXPECT_EQ(signals[i].source, "ruveriduz");
    EXPECT_EQ(signals[i].association, store::Association::none);
    EXPECT_FALSE(signals[i].device_key || signals[i].device_name || signals[i].category);
  }
}

const Expected started{SignalKind::ruveriduz_started, now, {{"reason", "start"}}};

// With no last_alive there was no previous run, so the log is never queried even though it holds a
// record.
TEST(DetectLifecycle, FirstStartOnlyStartsAndReadsNoLog) {
  FakeEventLog log;
  log.events = {LoggedEvent{41, record_text}};
  expect_signals(detect_lifecycle(log, now, boot, std::nullopt, std::nullopt), {started});
  EXPECT_TRUE(log.queries.empty());
}

// last_stop after last_alive means the previous run stopped in order; with no reboot only the
// start remains, and the log is read from last_stop.
TEST(DetectLifecycle, OrderlyStopWithoutRebootOnlyStarts) {
  FakeEventLog log;
  expect_signals(detect_lifecycle(log, now, old_boot, last_alive, last_alive + 5), {started});
  ASSERT_EQ(log.queries.size(), 1u);
  EXPECT_EQ(log.queries[0].since_ms, last_alive + 5);  // the reference is last_stop
}

TEST(DetectLifecycle, LastStopEqualToLastAliveIsAnOrderlyStop) {
  FakeEventLog log;
  expect_signals(detect_lifecycle(log, now, old_boot, last_alive, last_alive), {started});
}

// A planned restart record after an orderly stop gives system_restart at the record's time,
// carrying its event id.
TEST(DetectLifecycle, OrderlyStopFollowedByALoggedRestart) {
  FakeEventLog log;
  log.events = {LoggedEvent{1074, record_text}};
  expect_signals(detect_lifecycle(log, now, old_boot, last_alive, last_alive),
                 {{SignalKind::system_restart, record_time, {{"event_id", 1074}}}, started});
}

// last_stop before last_alive makes the stop unclean, and a boot after last_alive makes it a
// restart; the 6008 record wins over the newer 6005, and the log is read from last_alive instead
// of last_stop.
TEST(DetectLifecycle, UncleanStopRebootAndRecord6008GiveThreeSignalsInTimeOrder) {
  FakeEventLog log;
  log.events = {LoggedEvent{6005, "2024-03-05T11:50:00.0000000Z"}, LoggedEvent{6008, record_text}};
  expect_signals(detect_lifecycle(log, now, boot, last_alive, last_alive - 60'000),
                 {{SignalKind::ruveriduz_stopped, last_alive, {{"reason", "restart"}}},
                  {SignalKind::system_unexpected_restart, record_time, {{"event_id", 6008}}},
                  started});
  ASSERT_EQ(log.queries.size(), 1u);
  EXPECT_EQ(log.queries[0].since_ms, last_alive);
}

// With no record the restart is placed at the boot time with reason unknown; a failing query
// counts as no records even though the log holds one.
TEST(DetectLifecycle, UncleanStopAndRebootWithoutRecordsRestartAtBootTime) {
  for (const bool query_fails : {false, true}) {  // a failed query counts as no records
    SCOPED_TRACE(query_fails);
    FakeEventLog log;
    log.fail = query_fails;
    if (query_fails) log.events = {LoggedEvent{41, record_text}};
    expect_signals(detect_lifecycle(log, now, boot, last_alive, std::nullopt),
                   {{SignalKind::ruveriduz_stopped, last_alive, {{"reason", "restart"}}},
                    {SignalKind::system_restart, boot, {{"reason", "unknown"}}},
                    started});
  }
}

// Neither a reboot nor a record, so the stop is reported as unclean and no restart signal follows.
TEST(DetectLifecycle, UncleanStopWithoutRebootOrRecords) {
  FakeEventLog log;
  expect_signals(detect_lifecycle(log, now, old_boot, last_alive, std::nullopt),
                 {{SignalKind::ruveriduz_stopped, last_alive, {{"reason", "unclean"}}}, started});
}

// A record without a parsable time takes the boot time; even without a reboot, a record turns the
// stop reason into restart.
TEST(DetectLifecycle, RecordTimeFallsBackToBootTimeThenToNow) {
  FakeEventLog log;
  log.events = {LoggedEvent{41, std::nullopt}};
  expect_signals(detect_lifecycle(log, now, boot, last_alive, std::nullopt),
                 {{SignalKind::ruveriduz_stopped, last_alive, {{"reason", "restart"}}},
                  {SignalKind::system_unexpected_restart, boot, {{"event_id", 41}}},
                  started});
  // Without a reboot the restart is placed at now; equal times keep their order.
  expect_signals(detect_lifecycle(log, now, old_boot, last_alive, std::nullopt),
                 {{SignalKind::ruveriduz_stopped, last_alive, {{"reason", "restart"}}},
                  {SignalKind::system_unexpected_restart, now, {{"event_id", 41}}},
                  started});
}

// Signals are sorted by time, not by kind, so a record at 10:00 comes before the stop at 11:00.
TEST(DetectLifecycle, RecordsEarlierThanTheStopAreSortedFirst) {
  FakeEventLog log;  // a log whose clock disagrees: the record precedes last_alive
  log.events = {LoggedEvent{41, "2024-03-05T10:00:00.000Z"}};
  const auto signals = detect_lifecycle(log, now, boot, last_alive, std::nullopt);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[0].kind, SignalKind::system_unexpected_restart);
  EXPECT_EQ(signals[1].kind, SignalKind::ruveriduz_stopped);
}

// Records get a time equal to their id, so the deciding record's time also identifies it: 41 and
// 6008 count as unclean, 1074 as planned, 6005 and 12 as the weakest restart evidence where the
// newest wins, and other ids give unknown with no record.
TEST(ClassifyShutdown, UncleanWinsOverPlannedWhichWinsOverServiceStart) {
  using Kind = ShutdownClass::Kind;
  const struct {
    std::vector<std::uint32_t> ids;  // newest first
    Kind kind;
    std::uint32_t deciding;
  } cases[] = {
      {{1074, 41}, Kind::unclean, 41},
      {{6005, 6008, 41}, Kind::unclean, 6008},
      {{12, 6005, 1074}, Kind::restart, 1074},
      {{12, 6005}, Kind::restart, 12},
      {{6005, 12}, Kind::restart, 6005},
      {{7, 1000}, Kind::unknown, 0},
      {{}, Kind::unknown, 0},
  };
  for (const auto& c : cases) {
    std::vector<EventRecord> records;
    for (std::uint32_t id : c.ids) records.push_back({id, static_cast<std::int64_t>(id)});
    const ShutdownClass shutdown = classify_shutdown(records);
    EXPECT_EQ(shutdown.kind, c.kind) << c.ids.size();
    if (c.kind == Kind::unknown) {
      EXPECT_FALSE(shutdown.record);
    } else {
      ASSERT_TRUE(shutdown.record);
      EXPECT_EQ(shutdown.record->event_id, c.deciding);
      EXPECT_EQ(shutdown.record->time, static_cast<std::int64_t>(c.deciding));
    }
  }
}

// The five ids go both into the XPath and into event_ids, and the time is written as UTC text with
// milliseconds.
TEST(QueryRestartEvents, BuildsTheXPathFromTheUtcText) {
  FakeEventLog log;
  ASSERT_TRUE(query_restart_events(log, 0));
  ASSERT_EQ(log.queries.size(), 1u);
  EXPECT_EQ(log.queries[0].xpath,
            "*[System[(EventID=41 or EventID=6008 or EventID=1074 or EventID=6005 or EventID=12)"
            " and TimeCreated[@SystemTime>='1970-01-01T00:00:00.000Z']]]");
  EXPECT_EQ(log.queries[0].event_ids, (std::vector<std::uint32_t>{41, 6008, 1074, 6005, 12}));
  EXPECT_EQ(
      restart_events_xpath(record_time).find("'2024-03-05T11:45:00.000Z'") != std::string::npos,
      true);
}

// The 95 events would fill ten fetches, but reading stops once 50 records are held, after five
// fetches of ten.
TEST(QueryRestartEvents, FetchesTenAtATimeUntilFiftyRecords) {
  FakeEventLog log;
  for (int i = 0; i < 95; ++i) log.events.push_back(LoggedEvent{12, std::nullopt});
  const auto records = query_restart_events(log, 0);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 50u);
  EXPECT_EQ(log.fetches, 5);
}

// All three events fit in one fetch, the two unrendered ones are dropped, and only the empty
// second fetch ends the loop.
TEST(QueryRestartEvents, SkipsEventsThatDidNotRenderAndStopsWhenTheLogEnds) {
  FakeEventLog log;
  log.events = {std::nullopt, LoggedEvent{1074, record_text}, std::nullopt};
  const auto records = query_restart_events(log, 0);
  ASSERT_TRUE(records);
  EXPECT_EQ(*records, (std::vector<EventRecord>{{1074, record_time}}));
  EXPECT_EQ(log.fetches, 2);  // the second fetch finds nothing
}

// The log's error text passes through unchanged, and last_shutdown_class turns the failure into a
// default ShutdownClass.
TEST(QueryRestartEvents, AFailedQueryIsAnError) {
  FakeEventLog log;
  log.fail = true;
  EXPECT_EQ(query_restart_events(log, 0).error(), "The RPC server is unavailable. (os error 1722)");
  EXPECT_EQ(last_shutdown_class(log, 0), ShutdownClass{});
}

// A stop recorded at shutdown carries reason clean, unlike the restart and unclean reasons that
// detect_lifecycle infers.
TEST(StoppedSignal, IsACleanStop) {
  expect_signals({stopped_signal(now)},
                 {{SignalKind::ruveriduz_stopped, now, {{"reason", "clean"}}}});
}

}  // namespace
}  // namespace ambertide::observe
