/*
 * Builds the Settings view from the start-up entry, the store's tray flag, the report folder and
 * fixed constants. The switch writes the entry and then rereads everything through settings(), so
 * its answer shows the entry as it now reads.
 */
#include "app/settings_commands.h"

#include "app/autostart.h"
#include "app/paths.h"
#include "app/report_commands.h"
#include "app/store_access.h"
#include "platform/executable_path.h"
#include "util/files.h"

namespace ambertide::app {

SettingsView settings(CommandContext& context) {
  SettingsView view;
  view.start_with_windows = autostart_query(context.run_key).value_or(false);
  view.tray_explained = is_tray_explained();
  view.app_version = app_version;
  if (auto folder = report_folder()) view.documents_dir = util::path_text(*folder);
  view.platform = platform_name;
  return view;
}

util::Result<SettingsView> set_start_with_windows(CommandContext& context, bool enabled) {
  // When the context supplies its own path function, it takes the place of the process's own path.
  auto executable =
      context.executable_path ? context.executable_path() : platform::own_executable_path();
  if (!executable) return util::fail("could not locate the app: " + executable.error());
  if (auto set = autostart_set(context.run_key, enabled, *executable); !set)
    return util::fail(set.error());
  return settings(context);
}

}  // namespace ambertide::app
