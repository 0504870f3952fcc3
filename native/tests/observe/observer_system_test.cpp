// The observer with this computer's services: on Linux the simulated device
// layer and watcher stand-ins that never run.
#include "support/linux_only.h"

#ifdef _WIN32
// On Windows this macro is compiled in place of the tests below.
AMBERTIDE_SKIPPED_ON_WINDOWS(ObserverSystem)
#else

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "observe/observer_handle.h"
#include "store/signal_records.h"
#include "support/temp_dir.h"

namespace ambertide::observe {
namespace {

TEST(ObserverSystem, StandInWatchersAreReportedAsNotRunning) {
  test::TempDir dir;
  ObserverConfig config;
  config.store_path = dir / "observations.sqlite";
  config.user_key = "user-1";
  // With no services passed, the observer uses this computer's own, whose watchers never run on
  // Linux, so each watcher is logged as not running. The rows come newest first and are reversed.
  // Only the start and stop signals are stored.
  auto handle = spawn_observer(config, {});
  ASSERT_TRUE(handle) << handle.error();
  stop_observer(std::move(*handle));

  auto store = store::open_store(config.store_path);
  ASSERT_TRUE(store);
  auto rows = store::read_watcher_log(*store, 100);
  ASSERT_TRUE(rows);
  std::vector<std::string> lines;
  for (auto it = rows->rbegin(); it != rows->rend(); ++it)
    lines.push_back(it->watcher + ": " + it->message);
  EXPECT_EQ(lines, (std::vector<std::string>{"devices: not running", "display: not running",
                                             "network: not running", "observer: started",
                                             "observer: stopped"}));
  EXPECT_EQ(store::count_signals_since(*store, 0).value_or(0), 2u);
}

}  // namespace
}  // namespace ambertide::observe

#endif  // _WIN32
