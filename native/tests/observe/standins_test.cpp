#include "support/linux_only.h"

#ifdef _WIN32
AMBERTIDE_SKIPPED_ON_WINDOWS(LinuxStandIns)
#else

#include <gtest/gtest.h>

#include "observe/event_xml.h"
#include "observe/lifecycle.h"
#include "platform/linux/listed_event_log.h"
#include "platform/linux/standin_watchers.h"

namespace ambertide::observe {
namespace {

using platform::ListedEventRecord;

// Pulls batches of up to two records until an empty batch arrives and parses every XML string into
// records.
std::vector<EventRecord> read_all(platform::EventLog& log, const platform::SystemLogQuery& query) {
  auto cursor = log.query_system(query);
  EXPECT_TRUE(cursor);
  std::vector<EventRecord> records;
  for (auto batch = (*cursor)->next(2, 0); !batch.empty(); batch = (*cursor)->next(2, 0)) {
    for (const auto& xml : batch) {
      const auto parsed = parse_event_xml(xml.value());
      records.insert(records.end(), parsed.begin(), parsed.end());
    }
  }
  return records;
}

TEST(ListedEventLog, ServesListedIdsSinceTheTimeNewestFirst) {
  platform::ListedEventLog log(
      {{6005, 1'000}, {41, 2'000}, {7036, 3'000}, {12, 3'000}, {1074, 4'000}, {6008, 500}});
  // Only listed ids at or after time 1000 are served, newest first: 7036 is not listed and the
  // record at 500 is too early.
  EXPECT_EQ(read_all(log, {"ignored", {41, 6008, 1074, 6005, 12}, 1'000}),
            (std::vector<EventRecord>{{1074, 4'000}, {12, 3'000}, {41, 2'000}, {6005, 1'000}}));
}

TEST(ListedEventLog, RendersSystemTimeAsWindowsDoes) {
  const std::string xml = platform::render_event_xml({6008, 1'709'634'030'123});
  EXPECT_NE(xml.find("SystemTime='2024-03-05T10:20:30.1230000Z'"), std::string::npos);
  EXPECT_NE(xml.find(">6008</EventID>"), std::string::npos);
  EXPECT_EQ(parse_event_xml(platform::render_event_xml({41, -1})),
            (std::vector<EventRecord>{{41, -1}}));
}

TEST(ListedEventLog, FeedsStartUpDetection) {
  constexpr std::int64_t now = 1'709'640'000'000, last_alive = now - 3'600'000;
  // One record lies before the last-alive time and one after it; only the later one becomes the
  // restart signal, second of the three.
  platform::ListedEventLog log({{6008, last_alive - 10}, {6008, last_alive + 60'000}});
  const auto signals = detect_lifecycle(log, now, now - 600'000, last_alive, std::nullopt);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[1].kind, store::SignalKind::system_unexpected_restart);
  EXPECT_EQ(signals[1].observed_at, last_alive + 60'000);
}

TEST(StandInWatchers, NoneRunsAndAdaptersAreThoseGiven) {
  platform::StandInNotificationSources sources({{7, true}, {9, false}});
  const auto watchers = sources.start_watchers(nullptr);
  EXPECT_TRUE(watchers->running().empty());
  watchers->stop();
  EXPECT_EQ(sources.snapshot_network_adapters(),
            (std::vector<platform::AdapterState>{{7, true}, {9, false}}));
}

}  // namespace
}  // namespace ambertide::observe

#endif  // _WIN32
