#include <pthread.h>

#include <string>

#include "platform/thread_name.h"

namespace ambertide::platform {

void name_current_thread(std::string_view name) noexcept {
  constexpr std::size_t max_bytes = 15;  // the kernel's limit without the NUL
  try {
    const std::string cut(name.substr(0, max_bytes));
    pthread_setname_np(pthread_self(), cut.c_str());
  } catch (...) {
  }
}

}  // namespace ambertide::platform
