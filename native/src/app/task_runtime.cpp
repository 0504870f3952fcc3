#include "app/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <iostream>
#include <string>

namespace ambertide::app {

namespace {

// A pool that refuses work once it is being joined: the flag is checked and
// the work posted under one lock, so nothing slips in after join() started.
class GuardedPool {
 public:
  explicit GuardedPool(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

  util::Status post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return util::fail(runtime_stopped_error);
    asio::post(pool_, [task = std::move(task)]() noexcept {
      try {
        task();
      } catch (const std::exception& e) {
        std::cerr << "a background task failed: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "a background task failed\n";
      }
    });
    return {};
  }

  void join() noexcept {
    {
      std::lock_guard lock(mutex_);
      accepting_ = false;
    }
    try {
      pool_.join();
    } catch (...) {
      // Joining only fails when a thread cannot be joined: nothing is left to do.
    }
  }

 private:
  std::mutex mutex_;
  bool accepting_ = true;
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

}  // namespace ambertide::app
