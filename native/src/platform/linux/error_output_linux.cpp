/*
 * Standard error is always connected here, so a startup failure is written to it as one line.
 */
#include <iostream>

#include "platform/error_output.h"

namespace ambertide::platform {

bool connect_error_output() {
  return true;
}

void report_startup_failure(std::string_view text, bool /*error_output_read*/) {
  std::cerr << text << "\n";
}

}  // namespace ambertide::platform
