#include <pthread.h>

#include <string>

#include "platform/thread_name.h"

namespace ambertide::platform {

void name_current_thread(std::string_view name) noexcept {
  char buffer[16] = {};
  name.copy(buffer, sizeof buffer - 1);
  (void)pthread_setname_np(pthread_self(), buffer);
}

}  // namespace ambertide::platform
