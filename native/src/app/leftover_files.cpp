#include "app/leftover_files.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "account/stored_session.h"
#include "app/ignored_devices.h"
#include "app/paths.h"
#include "platform/replacement_file.h"
#include "platform/run_key.h"

namespace ambertide::app {

void remove_data_folder_leftovers() {
  const auto session = app_data_file_path(account::session_file_name);
  if (!session) return;
  // The run key's name is empty where the registry holds it; no target is.
  const std::array<std::string_view, 3> replaced{
      account::session_file_name, ignored_devices_file_name, platform::run_key_file_name()};
  platform::remove_replacement_leftovers(session->parent_path(), [&](std::string_view name) {
    return std::ranges::find(replaced, name) != replaced.end();
  });
}

}  // namespace ambertide::app
