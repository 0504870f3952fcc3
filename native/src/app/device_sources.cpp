/*
 * Supplies the factories a local scan reads the computer through and runs one scan with them. The
 * scan gets a new device tree and display configuration on every call and turns missing factories,
 * null handles and exceptions into "the scan task failed" errors.
 */
#include "app/device_sources.h"

#include <exception>
#include <string>

#include "discovery/device_scan.h"

namespace ambertide::app {
namespace {

util::Result<std::vector<discovery::LocalDevice>> scan_task_failed(std::string_view cause) {
  return util::fail("the scan task failed: " + std::string(cause));
}

}  // namespace

DeviceSources system_device_sources() {
  return {[] { return platform::make_system_device_tree(); },
          [] { return platform::make_system_display_config(); }};
}

util::Result<std::vector<discovery::LocalDevice>> run_local_scan(const DeviceSources& sources,
                                                                 std::string_view salt) {
  try {
    // An empty std::function would throw bad_function_call, so it is checked first.
    if (!sources.device_tree || !sources.display_config)
      return scan_task_failed("no device source");
    auto tree = sources.device_tree();
    auto config = sources.display_config();
    // A factory may return null, which counts the same as a missing source.
    if (!tree || !config) return scan_task_failed("no device source");
    return discovery::scan_local_devices(*tree, *config, salt);
  } catch (const std::exception& e) {
    return scan_task_failed(e.what());
  } catch (...) {
    return scan_task_failed("unknown error");
  }
}

}  // namespace ambertide::app
