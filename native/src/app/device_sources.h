// Where the account commands' local scans read the computer. Every scan makes
// its own device tree and display configuration, so commands that scan at the
// same time share no handle (the observer keeps its own pair too). The
// program passes this computer's; tests pass a described machine.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "discovery/local_device.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"
#include "util/result.h"

namespace ambertide::app {

struct DeviceSources {
  std::function<std::unique_ptr<platform::DeviceTree>()> device_tree;
  std::function<std::unique_ptr<platform::DisplayConfig>()> display_config;
};

DeviceSources system_device_sources();

// A fresh local scan hashed with `salt`. A scan that could not run at all
// gives "the scan task failed: {}"; the scan's own error is returned as it is.
util::Result<std::vector<discovery::LocalDevice>> run_local_scan(const DeviceSources& sources,
                                                                 std::string_view salt);

}  // namespace ambertide::app
