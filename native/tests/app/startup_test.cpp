// The set-up hook as the shell runs it on the main thread.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.h"

namespace ambertide::app::test {
namespace {

using namespace std::chrono_literals;

class SetUpHook : public CommandTest {
 protected:
  std::uint64_t stored_signals() {
    auto store = open_store();
    auto count = store::count_signals_since(store, 0);
    EXPECT_TRUE(count) << count.error();
    return count.value_or(0);
  }
};

TEST_F(SetUpHook, TheWindowDoesNotWaitForTheHistoryToBePruned) {
  const std::int64_t day = 24 * 60 * minute;
  const std::int64_t now = store::now_ms();
  record({signal_at(now - 20 * day, store::SignalKind::device_connected),
          signal_at(now - day, store::SignalKind::device_connected)});
  {
    // Another writer holds the database while the program starts: the pruning
    // has to wait for it, the window must not.
    auto writer = open_store();
    ASSERT_TRUE(writer.connection().exec("BEGIN IMMEDIATE"));
    const std::vector<std::string> args = {"ambertide"};
    setup_app(context, args);
    EXPECT_EQ(app.shown(), 1);
    EXPECT_EQ(stored_signals(), 2u);
    ASSERT_TRUE(writer.connection().exec("COMMIT"));
  }
  // Then the signal past the retention goes, all the same.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (stored_signals() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(stored_signals(), 1u);
}

}  // namespace
}  // namespace ambertide::app::test
