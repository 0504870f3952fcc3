// The store survives its writer being killed at any moment, and two processes
// writing one store at once lose nothing. Child processes are forked and killed
// with SIGKILL, so this suite runs on Linux only.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(StoreCrash, NeedsLinux) {
  GTEST_SKIP() << "forks and kills writer processes";
}
#else

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/observation_store.h"
#include "store/signal_records.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ambertide::store {
namespace {

constexpr std::size_t batch_size = 5;

Signal numbered_signal(std::int64_t n) {
  Signal s;
  s.observed_at = 1'700'000'000'000 + n;
  s.kind = SignalKind::device_connected;
  s.source = source::pnp;
  s.device_key = "key-" + std::to_string(n);
  s.device_name = "USB Receiver";
  s.detail = nlohmann::json{{"count", n % 7}, {"reason", "crash test"}};
  return s;
}

// The child's whole life: records batches numbered from `first` and, after each
// commit, writes the batch's last number to `report`. Never returns.
[[noreturn]] void write_batches(const std::filesystem::path& file, std::int64_t first,
                                std::int64_t batches, int report) {
  auto store = open_store(file);
  if (!store) ::_exit(2);
  for (std::int64_t b = 0; b < batches; ++b) {
    std::vector<Signal> batch;
    for (std::size_t i = 0; i < batch_size; ++i) {
      batch.push_back(numbered_signal(first + b * static_cast<std::int64_t>(batch_size) +
                                      static_cast<std::int64_t>(i)));
    }
    if (!record_signals(*store, batch)) ::_exit(3);
    const std::int64_t last = batch.back().observed_at - 1'700'000'000'000;
    if (::write(report, &last, sizeof last) != sizeof last) ::_exit(4);
  }
  ::_exit(0);
}

// The next number the child reports; none once it closed its end, or when it
// reported nothing for a minute (a hung writer fails the test, never stalls it).
std::optional<std::int64_t> next_report(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 60'000) != 1) return std::nullopt;
  std::int64_t last = 0;
  if (::read(fd, &last, sizeof last) != sizeof last) return std::nullopt;
  return last;
}

// Reads every number the child reported until it closed its end.
std::vector<std::int64_t> read_reports(int fd) {
  std::vector<std::int64_t> lasts;
  std::int64_t last = 0;
  while (::read(fd, &last, sizeof last) == sizeof last) lasts.push_back(last);
  return lasts;
}

std::set<std::string> stored_keys(ObservationStore& store) {
  std::set<std::string> keys;
  auto stmt = store.connection().prepare("SELECT device_key FROM signals");
  if (!stmt) return keys;
  while (stmt->step().value_or(false)) keys.insert(stmt->column_text(0).value_or(""));
  return keys;
}

std::string quick_check(ObservationStore& store) {
  auto stmt = store.connection().prepare("PRAGMA quick_check");
  if (!stmt || !stmt->step().value_or(false)) return "<no answer>";
  return stmt->column_text(0).value_or("<not text>");
}

struct Child {
  pid_t pid = -1;
  int report = -1;  // read end of its pipe
};

Child start_writer(const std::filesystem::path& file, std::int64_t first, std::int64_t batches) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    write_batches(file, first, batches, fds[1]);
  }
  ::close(fds[1]);
  return Child{pid, fds[0]};
}

TEST(StoreCrash, KilledWriterLosesNoCommittedBatch) {
  test::TempDir dir;
  const auto file = dir / "observations.sqlite";
  { ASSERT_TRUE(open_store(file)); }  // created before the first child races to make it

  // Each writer is killed only once it has committed, after a few more batches
  // and a short pause drawn at random: however fast or loaded the machine, the
  // kill falls somewhere in the writer's stream of writes, mostly inside one.
  std::mt19937 rng(16);
  std::uniform_int_distribution<int> further_batches(0, 4);
  std::uniform_int_distribution<int> pause_us(0, 3'000);
  constexpr std::int64_t per_round = 1'000'000;  // numbers of a round never meet the next's
  for (std::int64_t round = 0; round < 60; ++round) {
    Child child = start_writer(file, round * per_round, per_round / batch_size);
    ASSERT_GT(child.pid, 0);
    const int awaited = 1 + further_batches(rng);
    std::vector<std::int64_t> lasts;
    while (static_cast<int>(lasts.size()) < awaited) {
      const auto last = next_report(child.report);
      if (!last) break;
      lasts.push_back(*last);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ::kill(child.pid, SIGKILL);
    const int status = test::reap(child.pid).value_or(-1);
    const auto rest = read_reports(child.report);
    ::close(child.report);
    ASSERT_EQ(static_cast<int>(lasts.size()), awaited)
        << "round " << round << ": the writer stopped committing; status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended on its own with " << status;
    lasts.insert(lasts.end(), rest.begin(), rest.end());

    auto store = open_store(file);
    ASSERT_TRUE(store) << store.error();
    ASSERT_EQ(quick_check(*store), "ok") << "round " << round;
    const auto keys = stored_keys(*store);
    for (const std::int64_t last : lasts) {
      // The whole batch that ends at `last` is there.
      for (std::int64_t n = last - static_cast<std::int64_t>(batch_size) + 1; n <= last; ++n) {
        ASSERT_TRUE(keys.contains("key-" + std::to_string(n))) << "round " << round << ", " << n;
      }
    }
    // A batch is all or nothing: every round's rows come in whole batches.
    ASSERT_EQ(keys.size() % batch_size, 0u) << "round " << round;
  }
}

TEST(StoreCrash, TwoWritersAtOnceLoseNothing) {
  test::TempDir dir;
  const auto file = dir / "observations.sqlite";
  { ASSERT_TRUE(open_store(file)); }

  constexpr std::int64_t batches = 150;
  const Child a = start_writer(file, 0, batches);
  const Child b = start_writer(file, 10'000'000, batches);
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  // A writer that hangs is killed after a minute and fails the test.
  const auto status_a = test::reap(a.pid);
  const auto status_b = test::reap(b.pid);
  const auto lasts_a = read_reports(a.report);
  const auto lasts_b = read_reports(b.report);
  ::close(a.report);
  ::close(b.report);
  ASSERT_TRUE(status_a && WIFEXITED(*status_a) && WEXITSTATUS(*status_a) == 0)
      << status_a.value_or(-1);
  ASSERT_TRUE(status_b && WIFEXITED(*status_b) && WEXITSTATUS(*status_b) == 0)
      << status_b.value_or(-1);
  EXPECT_EQ(lasts_a.size(), static_cast<std::size_t>(batches));
  EXPECT_EQ(lasts_b.size(), static_cast<std::size_t>(batches));

  auto store = open_store(file);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(quick_check(*store), "ok");
  const auto keys = stored_keys(*store);
  EXPECT_EQ(keys.size(), 2 * batches * batch_size);
  for (std::int64_t n = 0; n < batches * static_cast<std::int64_t>(batch_size); ++n) {
    EXPECT_TRUE(keys.contains("key-" + std::to_string(n))) << n;
    EXPECT_TRUE(keys.contains("key-" + std::to_string(10'000'000 + n))) << n;
  }
}

}  // namespace
}  // namespace ambertide::store

#endif  // _WIN32
