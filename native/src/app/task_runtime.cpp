#include "app/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <iostream>
#include <string>

namespace ambertide::app {

namespace {

// A pool that refuses work once it is being joined: the flag is checked and
// the work posted under one lock, so nothing slips in after join() started.
// It counts its queued and running tasks, so that a stop can wait for them
// with a time limit (joining the threads has none).
class GuardedPool {
 public:
  explicit GuardedPool(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

  util::Status post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return util::fail(runtime_stopped_error);
    asio::post(pool_, [this, task = std::move(task)]() noexcept {
      try {
        task();
      } catch (const std::exception& e) {
        std::cerr << "a background task failed: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "a background task failed\n";
      }
      finished();
    });
    ++outstanding_;
    return {};
  }

  void stop_accepting() noexcept {
    std::lock_guard lock(mutex_);
    accepting_ = false;
  }

  // True when no task is left before the deadline.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline) noexcept {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return outstanding_ == 0; });
  }

  void join() noexcept {
    stop_accepting();
    try {
      pool_.join();
    } catch (...) {
      // Joining only fails when a thread cannot be joined: nothing is left to do.
    }
  }

 private:
  void finished() noexcept {
    {
      std::lock_guard lock(mutex_);
      --outstanding_;
    }
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  bool accepting_ = true;
  std::size_t outstanding_ = 0;
  asio::thread_pool pool_;
};

}  // namespace

struct TaskRuntime::Pools {
  Pools(std::size_t workers, std::size_t blocking_threads)
      : workers(workers), blocking(blocking_threads) {}
  GuardedPool workers;
  GuardedPool blocking;
};

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(workers, blocking_threads)) {}

TaskRuntime::~TaskRuntime() {
  // Abandoned tasks that still run keep their threads: leave the pools to the
  // process's end rather than wait for them here.
  const auto now = std::chrono::steady_clock::now();
  if (abandoned_ &&
      !(pools_->workers.wait_idle_until(now) && pools_->blocking.wait_idle_until(now))) {
    (void)pools_.release();
    return;
  }
  join();
}

util::Status TaskRuntime::spawn(std::function<void()> task) {
  try {
    return pools_->workers.post(std::move(task));
  } catch (const std::exception& e) {
    return util::fail(std::string("could not start a task: ") + e.what());
  }
}

util::Status TaskRuntime::spawn_blocking(std::function<void()> task) {
  try {
    return pools_->blocking.post(std::move(task));
  } catch (const std::exception& e) {
    return util::fail(std::string("could not start a task: ") + e.what());
  }
}

void TaskRuntime::join() noexcept {
  pools_->workers.join();
  pools_->blocking.join();
}

bool TaskRuntime::stop_within(std::chrono::milliseconds grace) noexcept {
  stop_.request_stop();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  pools_->workers.stop_accepting();
  const bool workers_idle = pools_->workers.wait_idle_until(deadline);
  pools_->blocking.stop_accepting();
  const bool blocking_idle = pools_->blocking.wait_idle_until(deadline);
  if (!workers_idle || !blocking_idle) {
    abandoned_ = true;
    return false;
  }
  join();
  return true;
}

}  // namespace ambertide::app
