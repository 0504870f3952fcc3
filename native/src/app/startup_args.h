// The one command-line argument the program reads.
#pragma once

#include <span>
#include <string>

namespace ambertide::app {

// True when any argument, the program path included, is exactly "--minimized"
// (as the start-up entry passes it); case and extra text count as different.
bool has_minimized_flag(std::span<const std::string> args);

}  // namespace ambertide::app
