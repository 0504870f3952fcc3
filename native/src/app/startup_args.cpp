/*
 * Checks every argument, first included, for the exact flag.
 */
#include "app/startup_args.h"

#include <algorithm>

namespace ambertide::app {

bool has_minimized_flag(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg == "--minimized"; });
}

}  // namespace ambertide::app
