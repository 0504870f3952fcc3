// One prune of the history at a time in the process. The program's start, the
// status command and the observer all prune the same table; a prune that finds
// another one running leaves the work to it instead of queueing behind its
// write lock. Copies share one gate.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace ambertide::store {

class PruneGate {
 public:
  // Held while a prune runs; the gate opens again when it is dropped.
  class Turn {
   public:
    Turn(Turn&&) noexcept = default;
    Turn& operator=(Turn&& other) noexcept {
      if (this != &other) {
        release();
        busy_ = std::move(other.busy_);
      }
      return *this;
    }
    ~Turn() { release(); }

   private:
    friend class PruneGate;
    explicit Turn(std::shared_ptr<std::atomic<bool>> busy) : busy_(std::move(busy)) {}
    void release() noexcept {
      if (busy_) busy_->store(false);
      busy_.reset();
    }
    std::shared_ptr<std::atomic<bool>> busy_;
  };

  // Nothing when a prune runs already.
  std::optional<Turn> try_enter() const {
    if (busy_->exchange(true)) return std::nullopt;
    return Turn(busy_);
  }

 private:
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ambertide::store
