// Several connections, threads or processes, opening and writing one store at
// once: the first open of a new file must not fail for any of them.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/observation_store.h"
#include "store/signal_records.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#endif

namespace ambertide::store {
namespace {

TEST(ConcurrentOpen, ManyThreadsOpenOneNewStore) {
  constexpr int rounds = 30;
  constexpr int openers = 8;
  for (int round = 0; round < rounds; ++round) {
    test::TempDir dir;
    const auto path = dir / "observations.sqlite";
    std::atomic<int> ready = 0;
    std::vector<std::string> errors(openers);
    std::vector<std::thread> threads;
    for (int i = 0; i < openers; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < openers) std::this_thread::yield();
        auto store = open_store(path);
        if (!store) errors[i] = store.error();
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < openers; ++i) {
      EXPECT_EQ(errors[i], "") << "round " << round << ", opener " << i;
    }
    auto store = open_store(path);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(read_meta(*store, "schema_version").value(), "2");
  }
}

#ifndef _WIN32
Signal numbered_signal(std::int64_t at, const std::string& key) {
  Signal s;
  s.observed_at = at;
  s.kind = SignalKind::device_connected;
  s.source = source::pnp;
  s.device_key = key;
  return s;
}

// Two processes open one new store at the same moment and each records its own
// signals in many small transactions; every row of both must be there.
void two_processes_write(const std::filesystem::path& path, int writes) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* key : {"A", "B"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char byte = 0;
      (void)!read(go[0], &byte, 1);  // both start together once the pipe closes
      auto store = open_store(path);
      if (!store) _exit(2);
      for (int i = 0; i < writes; ++i) {
        if (!record_signals(*store, {numbered_signal(i, key)})) _exit(3);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  // Both reaped before any check, so that a failure leaves no writer behind;
  // one that hangs is killed after a minute.
  std::vector<std::optional<int>> statuses;
  for (const pid_t pid : children) statuses.push_back(test::reap(pid));
  for (const auto& status : statuses) {
    ASSERT_TRUE(status && WIFEXITED(*status)) << "a writer hung or was killed";
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "2: open failed, 3: a write failed";
  }
  auto store = open_store(path);
  ASSERT_TRUE(store) << store.error();
  for (const char* key : {"A", "B"}) {
    EXPECT_EQ(store->connection().query_int64("SELECT COUNT(*) FROM signals WHERE device_key = ?1",
                                              std::string(key)),
              writes)
        << key;
  }
}

TEST(ConcurrentOpen, TwoProcessesWriteEveryRow) {
  constexpr int rounds = 10;
  constexpr int writes = 100;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    const auto path = dir / "observations.sqlite";
    two_processes_write(path, writes);
  }
}
#else
TEST(ConcurrentOpen, TwoProcessesWriteEveryRow) {
  GTEST_SKIP() << "starts the second writer with fork";
}
#endif

}  // namespace
}  // namespace ambertide::store
