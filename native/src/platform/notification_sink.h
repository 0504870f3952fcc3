// Where the watchers post what they saw. Posts come from system notification
// threads and the observation window's thread, possibly at the same time, so
// an implementation is thread-safe and never blocks; a post to an observer
// that has ended is dropped silently.
#pragma once

#include "platform/notification_event.h"

namespace ambertide::platform {

class NotificationSink {
 public:
  virtual ~NotificationSink() = default;
  virtual void post(NotificationEvent event) noexcept = 0;
};

}  // namespace ambertide::platform
