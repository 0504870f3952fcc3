// Waiting for what another thread or process does: by polling, or on a future.
// The limit only bounds a hang: a loaded machine is slow, never stuck, so it
// is a minute.
#pragma once

#include <chrono>
#include <future>
#include <thread>

namespace ambertide::test {

inline constexpr std::chrono::seconds hang_limit{60};

// True once `done()` holds; false when the limit passed first.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = hang_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True once the future holds its result, so that get() returns at once; false
// when the limit passed first.
template <typename Future>
bool ready(const Future& future, std::chrono::milliseconds limit = hang_limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace ambertide::test
