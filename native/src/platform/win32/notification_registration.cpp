/*
 * Ties a notification handle's lifetime to its callback context; the destructor just calls stop.
 */
#include "platform/win32/notification_registration.h"

namespace ambertide::platform {

NotificationRegistration::NotificationRegistration(void* handle,
                                                   std::unique_ptr<SinkContext> context,
                                                   Unregister unregister)
    : handle_(handle), context_(std::move(context)), unregister_(unregister) {}

NotificationRegistration::~NotificationRegistration() {
  stop();
}

void NotificationRegistration::stop() noexcept {
  // A null handle means stop has already run.
  if (handle_ == nullptr) return;
  unregister_(handle_);
  handle_ = nullptr;
  context_.reset();
}

}  // namespace ambertide::platform
