/*
 * Opens the store at the given path and runs a default signal query. It expects the first signal
 * returned to be a ruveriduz_stopped signal whose detail is exactly {"reason":"clean"}, and stops
 * at the first failed assertion.
 */
#include "support/stored_signals.h"

#include <gtest/gtest.h>

#include "store/observation_store.h"
#include "store/signal_records.h"

namespace ambertide::test {

void expect_clean_stop_last(const std::filesystem::path& store_file) {
  auto store = store::open_store(store_file);
  ASSERT_TRUE(store) << store.error();
  auto signals = store::query_signals(*store, store::SignalQuery{});
  ASSERT_TRUE(signals) << signals.error();
  ASSERT_FALSE(signals->empty());
  EXPECT_EQ(signals->front().kind, store::SignalKind::ruveriduz_stopped);
  EXPECT_EQ(signals->front().detail, (nlohmann::json{{"reason", "clean"}}));
}

}  // namespace ambertide::test
