#include "platform/system_opener.h"

namespace ambertide::platform {

// Tells whether a path holds a double quote, a control unit below 0x20 or DEL, checking every
// native unit.
bool unsafe_reveal_path(const std::filesystem::path& file) {
  for (const auto unit : file.native()) {
    const auto code = static_cast<unsigned long>(unit);
    if (code == '"' || code < 0x20 || code == 0x7F) return true;
  }
  return false;
}

}  // namespace ambertide::platform
