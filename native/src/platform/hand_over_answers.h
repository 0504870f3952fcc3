// The listener's side of SecondStartReply, shared by the Linux and Windows
// guards: it waits for the main thread's word on the start it serves, or for
// the instance to begin ending, whichever comes first. Replies hold it and may
// outlive the guard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/single_instance.h"

namespace ambertide::platform {

class HandOverAnswers : public std::enable_shared_from_this<HandOverAnswers> {
 public:
  // The reply for the start served now; a reply of an earlier start no longer counts.
  SecondStartReply reply_for_next();
  // True when the start was taken before the instance began ending.
  bool wait_taken();
  // From here on every wait ends at once and no later answer counts.
  void end();
  bool ending() const;

 private:
  void answer(std::uint64_t start, bool taken);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t serving_ = 0;
  std::optional<bool> taken_;
  bool ending_ = false;
};

}  // namespace ambertide::platform
