// The asynchronous runtime of the account commands: a small pool of worker
// threads for the tasks themselves and a separate pool for blocking work (the
// device scan, the sign-in listener), so a long blocking job never takes a
// worker that other commands are waiting for. Owned by main and stopped at
// exit, where it waits for its tasks only briefly.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace ambertide::app {

inline constexpr char runtime_stopped_error[] = "the task runtime has stopped";

class TaskRuntime {
 public:
  static constexpr std::size_t default_workers = 2;
  static constexpr std::size_t default_blocking_threads = 4;

  explicit TaskRuntime(std::size_t workers = default_workers,
                       std::size_t blocking_threads = default_blocking_threads);
  // Joins, as join() does, unless stop_within gave up on its tasks.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues the task on a worker and returns at once. Anything the task throws
  // is caught and dropped, so a task must answer its own failures. After
  // join() has begun nothing is queued and the error is runtime_stopped_error.
  util::Status spawn(std::function<void()> task);
  // The same on the blocking pool.
  util::Status spawn_blocking(std::function<void()> task);

  // Runs fn on the blocking pool; the future gives its result (or rethrows
  // what it threw). When the runtime has stopped, the future holds an error
  // that get() throws as std::runtime_error.
  template <typename Fn>
  auto run_blocking(Fn&& fn) -> std::future<std::invoke_result_t<Fn&>> {
    using R = std::invoke_result_t<Fn&>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
    auto future = job->get_future();
    if (!spawn_blocking([job] { (*job)(); })) {
      std::promise<R> refused;
      refused.set_exception(std::make_exception_ptr(std::runtime_error(runtime_stopped_error)));
      return refused.get_future();
    }
    return future;
  }

  // Stops taking new tasks, waits for the queued and running worker tasks
  // (which may still use the blocking pool meanwhile), then does the same for
  // the blocking pool. Long blocking jobs must be told to end first (the
  // sign-in listener by cancelling the pending sign-in). A second call does nothing.
  void join() noexcept;

  // Stopped by stop_within; what the tasks wait on (requests, above all)
  // watches it so that they end at once.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // The exit's way down: stops the token, stops taking new tasks and waits
  // at most `grace` for the queued and running ones (workers first, as join()).
  // True when all ended and the pools are joined. False when some still run:
  // the runtime is then abandoned, and its owner must end the process without
  // destroying what those tasks use.
  bool stop_within(std::chrono::milliseconds grace) noexcept;
  bool abandoned() const { return abandoned_; }

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
  std::stop_source stop_;
  bool abandoned_ = false;
};

}  // namespace ambertide::app
