// The real thread on a temporary database: start, control messages, stop.
// The services observe nothing, so no system notification is registered.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "observe/observer_handle.h"
#include "store/signal_records.h"
#include "support/temp_dir.h"

namespace ambertide::observe {
namespace {

// Reads up to 100 watcher-log rows, which come newest first, and reverses them to oldest first. A
// failed read gives no lines.
std::vector<std::string> log_lines(store::ObservationStore& store) {
  auto rows = store::read_watcher_log(store, 100).value_or(std::vector<store::WatcherLogEntry>{});
  std::vector<std::string> lines;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    lines.push_back(it->watcher + ": " + it->message);
  return lines;
}

TEST(ObserverThread, StartsAndStopsLeavingItsRows) {
  test::TempDir dir;
  ObserverConfig config;
  config.store_path = dir / "observations.sqlite";
  config.user_key = "user-1";
  auto handle = spawn_observer(config, {}, ObserverServices{});
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_GT(handle->started_at(), 0);
  // The control messages sent before the stop add no signals, so only the start and the clean stop
  // are stored.
  send_device_list(*handle, {});
  send_user_key(*handle, "user-2");
  send_reset(*handle);
  stop_observer(std::move(*handle));

  auto store = store::open_store(config.store_path);
  ASSERT_TRUE(store);
  store::SignalQuery query;
  auto signals = store::query_signals(*store, query);
  ASSERT_TRUE(signals);
  ASSERT_EQ(signals->size(), 2u);  // newest first
  EXPECT_EQ(signals->at(0).kind, store::SignalKind::ruveriduz_stopped);
  EXPECT_EQ(signals->at(0).detail, (nlohmann::json{{"reason", "clean"}}));
  EXPECT_EQ(signals->at(1).kind, store::SignalKind::ruveriduz_started);

  const auto lines = log_lines(*store);
  EXPECT_EQ(lines, (std::vector<std::string>{"devices: not running", "display: not running",
                                             "network: not running", "observer: started",
                                             "observer: stopped"}));
  // last_stop must be readable and hold a value, and the stop writes that same value to
  // last_alive.
  const auto last_stop = store::read_meta(*store, "last_stop");
  ASSERT_TRUE(last_stop && *last_stop);
  EXPECT_EQ(*store::read_meta(*store, "last_alive"), *last_stop);
}

TEST(ObserverThread, DroppingTheHandleStopsTheThreadAndLaterSendsAreHarmless) {
  test::TempDir dir;
  ObserverConfig config;
  config.store_path = dir / "observations.sqlite";
  {
    // Leaving this scope drops the handle after two explicit stops and a key sent to a finished
    // thread. None of these may fail or hang.
    auto handle = spawn_observer(config, {}, ObserverServices{});
    ASSERT_TRUE(handle) << handle.error();
    send_stop(*handle);
    send_stop(*handle);  // no thread left: only sends to a closed channel
    send_user_key(*handle, "later");
  }
  {
    // A second run finds the orderly stop of the first.
    auto handle = spawn_observer(config, {}, ObserverServices{});
    ASSERT_TRUE(handle) << handle.error();
  }
  auto store = store::open_store(config.store_path);
  ASSERT_TRUE(store);
  // Two runs, each storing a start signal and a stop signal, make four.
  EXPECT_EQ(store::count_signals_since(*store, 0).value_or(0), 4u);
}

TEST(ObserverThread, AStoreThatCannotOpenIsReported) {
  test::TempDir dir;
  ObserverConfig config;
  // A regular file named "file" sits where a folder is needed, so the store's directory cannot be
  // created and spawning must fail with a non-empty message.
  config.store_path = dir / "missing-folder" / "file" / "observations.sqlite";
  std::filesystem::create_directories(dir / "missing-folder");
  { std::ofstream blocker(dir / "missing-folder" / "file"); }
  auto handle = spawn_observer(config, {}, ObserverServices{});
  ASSERT_FALSE(handle);
  EXPECT_FALSE(handle.error().empty());
}

}  // namespace
}  // namespace ambertide::observe
