/*
 * Tracks one answer per served start: reply_for_next numbers a new start and clears the old
 * answer, a reply records only the first answer for its own number, and wait_taken blocks until an
 * answer arrives or end() is called.
 */
#include "platform/hand_over_answers.h"

namespace ambertide::platform {

SecondStartReply HandOverAnswers::reply_for_next() {
  std::lock_guard lock(mutex_);
  taken_.reset();
  return SecondStartReply(
      [self = shared_from_this(), start = ++serving_](bool taken) { self->answer(start, taken); });
}

bool HandOverAnswers::wait_taken() {
  std::unique_lock lock(mutex_);
  // When end() comes before any answer, taken_ stays empty and the wait returns false.
  changed_.wait(lock, [this] { return taken_.has_value() || ending_; });
  return taken_.value_or(false);
}

void HandOverAnswers::end() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
}

bool HandOverAnswers::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

void HandOverAnswers::answer(std::uint64_t start, bool taken) {
  {
    std::lock_guard lock(mutex_);
    // Taken after the ending began is too late: the start is told it is ending.
    if (start != serving_ || ending_ || taken_) return;
    taken_ = taken;
  }
  changed_.notify_all();
}

}  // namespace ambertide::platform
