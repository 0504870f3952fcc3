#include "platform/run_key.h"

#include <string>

namespace ambertide::platform {

std::string run_key_error(std::string_view function, std::string_view cause) {
  std::string text(function);
  text.append(" on HKCU\\...\\Run failed: ").append(cause);
  return text;
}

}  // namespace ambertide::platform
