// The system's message for a Windows error code, with the code.
#pragma once

#include <string>

namespace ambertide::platform {

// "<message> (os error <code>)"; the message is left out when the system has none.
std::string system_error_text(unsigned long code);
std::string last_error_text();

}  // namespace ambertide::platform
