// The Settings view's own values and the start-with-Windows switch.
#pragma once

#include "app/command_context.h"
#include "app/records.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr char platform_name[] = "windows";

// Never fails: an unreadable start-up entry counts as off, an unknown profile
// folder gives a null documents_dir.
SettingsView settings(CommandContext& context);

// Writes or deletes the start-up entry for this executable, then answers the
// settings. "could not locate the app: <cause>" without the program's path.
util::Result<SettingsView> set_start_with_windows(CommandContext& context, bool enabled);

}  // namespace ambertide::app
