// An unbounded multi-producer, single-consumer queue. Sends never block and
// fail only when the receiver is gone; the receiver learns when every sender
// has been dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ambertide::observe {

enum class ReceiveStatus : std::uint8_t { received, empty, timed_out, disconnected };

template <typename T>
struct Received {
  ReceiveStatus status = ReceiveStatus::empty;
  std::optional<T> value;
};

namespace channel_detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    if (shared_) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.shared_) {}
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (or this sender was reset).
  bool send(T value) {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->items.push_back(std::move(value));
    }
    shared_->ready.notify_one();
    return true;
  }

  void reset() noexcept {
    if (!shared_) return;
    bool last = false;
    {
      std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
    }
    if (last) shared_->ready.notify_all();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  // The end given up by the assignment is closed, as a dropped one is.
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Queued items come before the news that every sender is gone.
  Received<T> try_receive() {
    std::lock_guard lock(shared_->mutex);
    return take_locked();
  }

  Received<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait_for(lock, timeout,
                            [&] { return !shared_->items.empty() || shared_->senders == 0; });
    Received<T> result = take_locked();
    if (result.status == ReceiveStatus::empty) result.status = ReceiveStatus::timed_out;
    return result;
  }

 private:
  // Later sends fail and what is queued is dropped.
  void close() noexcept {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
    shared_->items.clear();
  }

  Received<T> take_locked() {
    if (!shared_->items.empty()) {
      Received<T> result{ReceiveStatus::received, std::move(shared_->items.front())};
      shared_->items.pop_front();
      return result;
    }
    return {shared_->senders == 0 ? ReceiveStatus::disconnected : ReceiveStatus::empty, {}};
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace ambertide::observe
