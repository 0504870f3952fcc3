/*
 * Tests the signal clustering functions. `context_tag_at` checks a `ClusterState`'s last resume,
 * start and restart times to decide whether a moment falls inside a post-event window.
 * `ingest_signals` moves those times and `highest_signal_id` forward and sorts device signals into
 * clusters keyed by device key. `close_quiet_clusters` removes clusters that have gone quiet and
 * returns the ones that match the rules. `oldest_open_member` reports the smallest member id still
 * open. Several tests chain calls on one state, so the order of ingesting and closing is part of
 * what they check.
 */
#include "suggest/cluster.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "signal_builder.h"

namespace ambertide::suggest {
namespace {

using namespace ambertide::suggest::testing;

// Time zero for every test, in milliseconds; all offsets below are milliseconds, so 10'000 is ten
// seconds.
constexpr std::int64_t base = 1'700'000'000'000;

// Six signals (three reconnect pairs, 10 s apart) of one device from `at`: enough to match.
std::vector<Signal> three_reconnects(std::int64_t first_id, std::int64_t at,
                                     const std::string& key) {
  std::vector<Signal> out;
  // An even i gives a disconnect and an odd i gives a connect, so the last member lands at at +
  // 50'000; `QuietBoundary` and `OrderedByFirstAtThenKeyBytes` compute their closing times from
  // that.
  for (int i = 0; i < 6; ++i) {
    out.push_back(device_signal(
        first_id + i, at + i * 10'000,
        i % 2 == 0 ? SignalKind::device_disconnected : SignalKind::device_connected, key));
  }
  return out;
}

// `EXPECT_EQ` does not stop the test, so the first entry is returned even when the count is wrong;
// callers only use this where a cluster exists.
const Cluster& only_cluster(const ClusterState& state) {
  EXPECT_EQ(state.clusters.size(), 1u);
  return state.clusters.begin()->second;
}

TEST(ContextTagAt, WindowsAreInclusiveAndForwardOnly) {
  ClusterState resumed;
  resumed.last_resume_at = base;
  ClusterState started;
  started.last_start_at = base;
  ClusterState restarted;
  restarted.last_restart_at = base;
  // Windows run 60'000 ms after a resume, 90'000 after a start and 180'000 after a restart,
  // inclusive at both ends. A moment 1 ms before the event gets no tag, and a default state with
  // no times set gets none either.
  struct Case {
    const ClusterState* state;
    std::int64_t offset;
    std::optional<SignalContext> context;
  } cases[] = {
      {&resumed, 0, SignalContext::after_resume},
      {&resumed, 60'000, SignalContext::after_resume},
      {&resumed, 60'001, std::nullopt},
      {&resumed, -1, std::nullopt},
      {&started, 90'000, SignalContext::after_start},
      {&started, 90'001, std::nullopt},
      {&started, -1, std::nullopt},
      {&restarted, 180'000, SignalContext::after_restart},
      {&restarted, 180'001, std::nullopt},
      {&restarted, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(context_tag_at(*c.state, base + c.offset), c.context) << c.offset;
  }
  EXPECT_EQ(context_tag_at(ClusterState{}, base), std::nullopt);
}

// With all three times equal, resume wins while its window is open. At 60'001 only start and
// restart are still open, so start wins. At 90'001 only restart's 180'000 window remains.
TEST(ContextTagAt, ResumeBeatsStartBeatsRestart) {
  ClusterState state;
  state.last_resume_at = base;
  state.last_start_at = base;
  state.last_restart_at = base;
  EXPECT_EQ(context_tag_at(state, base + 60'000), SignalContext::after_resume);
  EXPECT_EQ(context_tag_at(state, base + 60'001), SignalContext::after_start);
  EXPECT_EQ(context_tag_at(state, base + 90'001), SignalContext::after_restart);
  EXPECT_EQ(signal_context_name(SignalContext::after_restart), "after_restart");
}

// `system_unexpected_restart` also moves `last_restart_at`, so the later of the two restart
// signals (base + 3) is kept. `highest_signal_id` still advances to 4 even though no cluster forms
// and nothing is returned.
TEST(IngestSignals, ReferenceSignalsOnlyMoveTheTimes) {
  ClusterState state;
  const std::vector<Signal> signals = {
      system_signal(1, base, SignalKind::system_resumed),
      system_signal(2, base + 1, SignalKind::ruveriduz_started),
      system_signal(3, base + 2, SignalKind::system_restart),
      system_signal(4, base + 3, SignalKind::system_unexpected_restart),
  };
  EXPECT_TRUE(ingest_signals(state, signals).empty());
  EXPECT_EQ(state.last_resume_at, base);
  EXPECT_EQ(state.last_start_at, base + 1);
  EXPECT_EQ(state.last_restart_at, base + 3);
  EXPECT_EQ(state.highest_signal_id, 4);
  EXPECT_TRUE(state.clusters.empty());
}

// Each of these signals is left out: no device key, `Association::none`, the bluetooth, network,
// suspend and stop kinds, and a signal without an id. `highest_signal_id` ends at 6 because the
// unstored signal has no id to count.
TEST(IngestSignals, SignalsThatNeverJoin) {
  Signal no_key = device_signal(1, base, SignalKind::device_connected);
  no_key.device_key.reset();
  Signal bluetooth = device_signal(3, base, SignalKind::bluetooth_state_changed);
  Signal network = device_signal(4, base, SignalKind::network_adapter_state_changed);
  Signal suspended = device_signal(5, base, SignalKind::system_suspended);
  Signal stopped = device_signal(6, base, SignalKind::ruveriduz_stopped);
  Signal unstored = device_signal(7, base, SignalKind::device_connected);
  unstored.id.reset();
  ClusterState state;
  ingest_signals(state, std::vector<Signal>{no_key,
                                            device_signal(2, base, SignalKind::device_connected,
                                                          default_key, Association::none),
                                            bluetooth, network, suspended, stopped, unstored});
  EXPECT_TRUE(state.clusters.empty());
  EXPECT_EQ(state.highest_signal_id, 6);
}

// Trace: id 3 at t opens the cluster, since the resume at base is 600 s old. Id 5 falls 1'000
// after the start at t + 1'000 and is counted as after start. Id 7 is past the start window (ends
// t + 91'000) but inside the restart window (ends t + 183'000). Id 9 falls in the resume window,
// which outranks the restart window.
TEST(IngestSignals, KeptOutSignalsAreCountedOnlyByAnOpenCluster) {
  ClusterState state;
  // Before any cluster: kept out and counted nowhere.
  ingest_signals(state, std::vector<Signal>{
                            system_signal(1, base, SignalKind::system_resumed),
                            device_signal(2, base + 1'000, SignalKind::device_connected),
                        });
  EXPECT_TRUE(state.clusters.empty());

  const std::int64_t t = base + 600'000;
  ingest_signals(state, std::vector<Signal>{
                            device_signal(3, t, SignalKind::device_disconnected),
                            system_signal(4, t + 1'000, SignalKind::ruveriduz_started),
                            device_signal(5, t + 2'000, SignalKind::device_connected),
                            system_signal(6, t + 3'000, SignalKind::system_restart),
                            device_signal(7, t + 95'000, SignalKind::device_connected),
                            system_signal(8, t + 96'000, SignalKind::system_resumed),
                            device_signal(9, t + 97'000, SignalKind::device_connected),
                        });
  const Cluster& cluster = only_cluster(state);
  ASSERT_EQ(cluster.members.size(), 1u);
  EXPECT_EQ(cluster.members[0].id, 3);
  EXPECT_EQ(cluster.excluded_after_start, 1u);
  EXPECT_EQ(cluster.excluded_after_restart, 1u);
  EXPECT_EQ(cluster.excluded_after_resume, 1u);
  // Kept-out signals do not stretch the cluster.
  EXPECT_EQ(cluster.first_at, t);
  EXPECT_EQ(cluster.last_at, t);
}

// A detail flag of JSON `true` keeps a signal out even with no resume time set. The integer 1 does
// not, so id 3 becomes the second member.
TEST(IngestSignals, AfterResumeMarkNeedsTheValueTrue) {
  ClusterState state;
  Signal opener = device_signal(1, base, SignalKind::device_disconnected);
  Signal marked = device_signal(2, base + 1'000, SignalKind::device_connected);
  marked.detail = nlohmann::json{{"after_resume", true}};
  Signal marked_one = device_signal(3, base + 2'000, SignalKind::device_connected);
  marked_one.detail = nlohmann::json{{"after_resume", 1}};
  ingest_signals(state, std::vector<Signal>{opener, marked, marked_one});
  const Cluster& cluster = only_cluster(state);
  EXPECT_EQ(cluster.excluded_after_resume, 1u);
  ASSERT_EQ(cluster.members.size(), 2u);
  EXPECT_EQ(cluster.members[1].id, 3);
}

// The start at base covers base through base + 90'000, and the last device signal is at base +
// 75'000, so every one is kept out and no cluster ever opens.
TEST(IngestSignals, DeviceWithAllSignalsInWindowsNeverClusters) {
  ClusterState state;
  std::vector<Signal> signals = {system_signal(1, base, SignalKind::ruveriduz_started)};
  for (int i = 0; i < 6; ++i) {
    signals.push_back(
        device_signal(2 + i, base + i * 15'000,
                      i % 2 ? SignalKind::device_connected : SignalKind::device_disconnected));
  }
  EXPECT_TRUE(ingest_signals(state, signals).empty());
  EXPECT_TRUE(state.clusters.empty());
  EXPECT_EQ(close_quiet_clusters(state, base + 10'000'000).size(), 0u);
}

// A gap of exactly 120'000 still joins. At 120'001 the first cluster is replaced, and the only
// cluster left starts and ends at the later signal.
TEST(IngestSignals, GapBoundary) {
  for (const auto& [gap, joins] : {std::pair{120'000, true}, std::pair{120'001, false}}) {
    ClusterState state;
    ingest_signals(state, std::vector<Signal>{
                              device_signal(1, base, SignalKind::device_disconnected),
                              device_signal(2, base + gap, SignalKind::device_connected),
                          });
    const Cluster& cluster = only_cluster(state);
    EXPECT_EQ(cluster.members.size(), joins ? 2u : 1u) << gap;
    EXPECT_EQ(cluster.first_at, joins ? base : base + gap) << gap;
    EXPECT_EQ(cluster.last_at, base + gap) << gap;
  }
}

// Eighteen signals 100'000 apart fill base through base + 1'700'000. The final one is 100'000 or
// 100'001 further on, always within the 120'000 gap. So only the span limit, 1'800'000 from
// `first_at`, inclusive, decides whether it joins or starts a new cluster.
TEST(IngestSignals, SpanBoundary) {
  for (const auto& [last, joins] : {std::pair{1'800'000, true}, std::pair{1'800'001, false}}) {
    ClusterState state;
    std::vector<Signal> signals;
    std::int64_t id = 0;
    for (std::int64_t at = 0; at < 1'800'000; at += 100'000) {
      signals.push_back(device_signal(++id, base + at, SignalKind::device_connected));
    }
    signals.push_back(device_signal(++id, base + last, SignalKind::device_connected));
    ingest_signals(state, signals);
    const Cluster& cluster = only_cluster(state);
    EXPECT_EQ(cluster.members.size(), joins ? 19u : 1u) << last;
    EXPECT_EQ(cluster.first_at, joins ? base : base + last) << last;
  }
}

// Signals join even when their timestamps come out of order. The one at base − 50'000 lowers
// `first_at`, and `last_at` keeps the latest time.
TEST(IngestSignals, OlderSignalJoinsAndLowersFirstAt) {
  ClusterState state;
  Signal named = device_signal(2, base + 5'000, SignalKind::device_connected);
  named.device_name = "Receiver";
  named.category = "keyboard";
  Signal older = device_signal(3, base - 50'000, SignalKind::device_disconnected);
  older.category = "mouse";
  ingest_signals(state, std::vector<Signal>{device_signal(1, base, SignalKind::device_connected),
                                            named, older});
  const Cluster& cluster = only_cluster(state);
  EXPECT_EQ(cluster.members.size(), 3u);
  EXPECT_EQ(cluster.first_at, base - 50'000);
  EXPECT_EQ(cluster.last_at, base + 5'000);
  // The newest name or category carried wins; a member without one leaves it.
  EXPECT_EQ(cluster.device_name, "Receiver");
  EXPECT_EQ(cluster.category, "mouse");
}

// Ids 4–6 become 5–7, and a resume with id 4 is placed at base + 25'000. The signals at base +
// 30'000, 40'000 and 50'000 fall inside its 60'000 window, so three are kept out and three become
// members. A second pass with the same signals leaves membership, counts and `highest_signal_id`
// unchanged.
TEST(IngestSignals, FeedingTheSameSignalsTwiceChangesNothing) {
  std::vector<Signal> signals = three_reconnects(1, base, default_key);
  for (auto& s : signals) {
    if (*s.id >= 4) ++*s.id;  // make room for the resume, keeping ids ascending
  }
  signals.insert(signals.begin() + 3, system_signal(4, base + 25'000, SignalKind::system_resumed));
  ClusterState state;
  ingest_signals(state, signals);
  ASSERT_EQ(only_cluster(state).members.size(), 3u);
  ASSERT_EQ(only_cluster(state).excluded_after_resume, 3u);
  EXPECT_TRUE(ingest_signals(state, signals).empty());
  EXPECT_EQ(only_cluster(state).members.size(), 3u);
  EXPECT_EQ(only_cluster(state).excluded_after_resume, 3u);
  EXPECT_EQ(state.highest_signal_id, 7);
}

// Id 7 comes 450'000 after the last member, well past the 120'000 gap, so ingesting it closes the
// three-pair cluster. That cluster is returned with its six ids, and id 7 opens a new cluster on
// its own.
TEST(IngestSignals, BrokenClusterIsHandedToTheRules) {
  ClusterState state;
  std::vector<Signal> signals = three_reconnects(1, base, "A");
  signals.push_back(device_signal(7, base + 500'000, SignalKind::device_connected, "A"));
  const auto detected = ingest_signals(state, signals);
  ASSERT_EQ(detected.size(), 1u);
  EXPECT_EQ(detected[0].device_key, "A");
  EXPECT_EQ(detected[0].signal_ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(only_cluster(state).members.size(), 1u);
  EXPECT_EQ(only_cluster(state).members[0].id, 7);
}

// A cluster goes quiet 180'000 after its `last_at`, inclusive: at 179'999 it stays open, and at
// 180'000 it is removed and returned.
TEST(CloseQuietClusters, QuietBoundary) {
  ClusterState state;
  ingest_signals(state, three_reconnects(1, base, "A"));
  const std::int64_t last = base + 50'000;
  EXPECT_TRUE(close_quiet_clusters(state, last + 179'999).empty());
  EXPECT_EQ(state.clusters.size(), 1u);
  const auto detected = close_quiet_clusters(state, last + 180'000);
  EXPECT_EQ(detected.size(), 1u);
  EXPECT_TRUE(state.clusters.empty());
}

// Ids rise across the groups while each group's timestamps restart at base. Sorting by id keeps
// the input in id order.
TEST(CloseQuietClusters, OrderedByFirstAtThenKeyBytes) {
  ClusterState state;
  std::vector<Signal> signals;
  std::int64_t id = 1;
  // Equal first_at for all but "0", which starts later; "\xC3\xA9" sorts after ASCII.
  for (const char* key : {"b", "\xC3\xA9", "ab", "a"}) {
    auto more = three_reconnects(id, base, key);
    signals.insert(signals.end(), more.begin(), more.end());
    id += 6;
  }
  auto later = three_reconnects(id, base + 1, "0");
  signals.insert(signals.end(), later.begin(), later.end());
  std::sort(signals.begin(), signals.end(),
            [](const Signal& x, const Signal& y) { return *x.id < *y.id; });
  ingest_signals(state, signals);
  // A cluster that is not quiet yet stays open.
  ingest_signals(state, three_reconnects(1'000, base + 200'000, "z"));

  // This moment is exactly 180'000 after the last member of "0", so that cluster just qualifies,
  // and the earlier groups are past the mark. The "z" cluster's last member is at base + 250'000,
  // so it stays open. The expected order sorts by `first_at` and then by key bytes; the two-byte
  // key's first byte is above every ASCII byte.
  const auto detected = close_quiet_clusters(state, base + 1 + 50'000 + 180'000);
  std::vector<std::string> keys;
  for (const auto& d : detected) keys.push_back(d.device_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9", "0"}));
  ASSERT_EQ(state.clusters.size(), 1u);
  EXPECT_EQ(state.clusters.begin()->first, "z");
}

// A single connect matches no rule, so closing removes it without returning anything.
TEST(CloseQuietClusters, ClusterMatchingNoRuleJustCloses) {
  ClusterState state;
  ingest_signals(state, std::vector<Signal>{device_signal(1, base, SignalKind::device_connected)});
  EXPECT_TRUE(close_quiet_clusters(state, base + 180'000).empty());
  EXPECT_TRUE(state.clusters.empty());
}

// The resume window ends at base + 60'000, so the device signals at 70'000 and later all join.
// That gives "A" {2, 4} and "B" {3}, and the smallest id is 2. Both clusters are quiet by base +
// 252'000. In the second batch, id 7 falls in the new resume window, so id 5 is the only member.
TEST(OldestOpenMember, SmallestIdOfAllOpenClusters) {
  ClusterState state;
  EXPECT_EQ(oldest_open_member(state), std::nullopt);
  ingest_signals(state, std::vector<Signal>{
                            system_signal(1, base, SignalKind::system_resumed),
                            device_signal(2, base + 70'000, SignalKind::device_connected, "A"),
                            device_signal(3, base + 71'000, SignalKind::device_connected, "B"),
                            device_signal(4, base + 72'000, SignalKind::device_connected, "A"),
                        });
  EXPECT_EQ(oldest_open_member(state), 2);
  close_quiet_clusters(state, base + 72'000 + 180'000);
  EXPECT_EQ(oldest_open_member(state), std::nullopt);

  // A kept-out signal is not a member.
  ingest_signals(state, std::vector<Signal>{
                            device_signal(5, base + 400'000, SignalKind::device_connected, "B"),
                            system_signal(6, base + 401'000, SignalKind::system_resumed),
                            device_signal(7, base + 402'000, SignalKind::device_connected, "A"),
                        });
  EXPECT_EQ(oldest_open_member(state), 5);
}

}  // namespace
}  // namespace ambertide::suggest
