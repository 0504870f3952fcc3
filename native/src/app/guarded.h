// A value behind its own lock that remembers a holder which ended abnormally.
// Once an exception escaped while the lock was held the value may be half
// changed, so the slot is marked poisoned for good and every later use is
// refused; the helpers decide what a refusal means for them.
#pragma once

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace ambertide::app {

inline constexpr char poisoned_error[] = "internal state was poisoned";

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(T&) under the lock. A poisoned slot, or an exception escaping fn
  // (which poisons the slot), gives "internal state was poisoned"; nothing
  // is thrown from here.
  template <typename Fn>
  auto with(Fn&& fn) noexcept -> util::Result<std::invoke_result_t<Fn, T&>> {
    using R = std::invoke_result_t<Fn, T&>;
    try {
      std::lock_guard lock(mutex_);
      if (poisoned_) return util::fail(poisoned_error);
      try {
        if constexpr (std::is_void_v<R>) {
          std::forward<Fn>(fn)(value_);
          return {};
        } else {
          return std::forward<Fn>(fn)(value_);
        }
      } catch (...) {
        poisoned_ = true;
      }
    } catch (...) {
      // Locking itself failed: the value was never touched, nothing to mark.
    }
    return util::fail(poisoned_error);
  }

  bool poisoned() const noexcept {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // set once, never cleared
  T value_{};
};

}  // namespace ambertide::app
