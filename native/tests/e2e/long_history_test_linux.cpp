// A store kept from long ago (or filled by an event storm) holds far more than
// two weeks of signals. The program prunes it a piece at a time in the
// background and the observer reads what it has not read yet a few batches at
// a time: commands are answered meanwhile and none fails for the lock, a
// suggestion past its time is never listed, and a quit ends the program within
// moments, with its clean stop stored and the rest left for the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "headless_host.h"
#include "store/observation_store.h"
#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "support/stored_signals.h"

namespace ambertide::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int64_t day_ms = 86'400'000;
// Far more than the program prunes or reads between its start and a quit a
// moment later.
constexpr std::int64_t old_signals = 1'000'000;
// The quit's own waits (the observer's stop, the background's grace) are a few
// seconds at most; the whole prune or read would take far longer on any machine.
constexpr auto quit_limit = 20s;

// Whether the observer of that earlier life read the history (a kept store),
// or never did (a store filled while no observer ran).
class LongHistory : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(store_path().parent_path());
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
    const std::int64_t now = store::now_ms();
    ASSERT_TRUE(store->connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(old_signals) +
        ") INSERT INTO signals (observed_at, kind, source, device_key) SELECT " +
        std::to_string(now - 30 * day_ms) + " + i, 'device_connected', 'pnp', '046D:C52B' FROM n;"));
    if (GetParam()) {
      ASSERT_TRUE(store::write_meta(*store, "suggest_cursor", std::to_string(old_signals)));
    }
    // Open, and created eight days ago: past the week an open suggestion lives.
    suggest::DetectedCandidate stale;
    stale.device_key = "046D:C52B";
    stale.window_start = now - 8 * day_ms - 600'000;
    stale.window_end = now - 8 * day_ms;
    ASSERT_TRUE(suggest::store_candidate(*store, stale, now - 8 * day_ms));
  }

  std::filesystem::path store_path() const {
    return home / "appdata" / "Ambertide" / "observations.sqlite";
  }

  std::int64_t signals_older_than_two_weeks() {
    auto store = store::open_store(store_path());
    if (!store) return -1;
    const std::int64_t cutoff = store::now_ms() - 14 * day_ms;
    const auto all = store::count_signals_since(*store, 0);
    const auto kept = store::count_signals_since(*store, cutoff);
    if (!all || !kept) return -1;
    return static_cast<std::int64_t>(*all - *kept);
  }

  test::TempDir home;
};

TEST_P(LongHistory, NeitherHoldsTheCommandsNorTheQuit) {
  HeadlessHost host(home, "http://127.0.0.1:9", "http://127.0.0.1:9/site");
  ASSERT_TRUE(host.started());

  const auto listed = host.call("list_suggestions");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, util::Json::array()) << "a suggestion past its time was listed";
  for (const auto& [command, args] : {std::pair{"hide_to_tray", util::Json::object()},
                                      std::pair{"set_observation", util::Json{{"enabled", true}}},
                                      std::pair{"observation_status", util::Json::object()},
                                      std::pair{"list_signals", util::Json{{"limit", 10}}}}) {
    const auto answer = host.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
  }

  const auto quit = host.call("quit_app");
  ASSERT_TRUE(quit) << quit.error();
  const auto answered = Clock::now();
  EXPECT_EQ(host.finish(), 0);
  EXPECT_LT(Clock::now() - answered, quit_limit) << "the quit waited for the history";
  test::expect_clean_stop_last(store_path());
  EXPECT_GT(signals_older_than_two_weeks(), 0) << "the prune held the quit until it was done";
}

INSTANTIATE_TEST_SUITE_P(ReadOrNot, LongHistory, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Read" : "NeverRead"; });

}  // namespace
}  // namespace ambertide::e2e
