// A system notification registration whose callback gets its own copy of the
// sink as context pointer. Stopping unregisters first (the system waits for
// callbacks in progress), then frees the context, so no callback sees it freed.
#pragma once

#include <memory>

#include "platform/notification_sink.h"

namespace ambertide::platform {

struct SinkContext {
  std::shared_ptr<NotificationSink> sink;
};

class NotificationRegistration {
 public:
  using Unregister = void (*)(void* handle);

  NotificationRegistration(void* handle, std::unique_ptr<SinkContext> context,
                           Unregister unregister);
  ~NotificationRegistration();
  NotificationRegistration(const NotificationRegistration&) = delete;
  NotificationRegistration& operator=(const NotificationRegistration&) = delete;

  // Later calls do nothing.
  void stop() noexcept;

 private:
  void* handle_;
  std::unique_ptr<SinkContext> context_;
  Unregister unregister_;
};

}  // namespace ambertide::platform
