// The device scan on the Linux stand-in: a machine description of n nodes
// enumerated through the same calls the Windows build makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench_files.h"
#include "discovery/device_scan.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"

namespace ambertide::bench {
namespace {

// n nodes as a busy docking station shows them: USB devices with their
// interfaces, HID children and hubs, plus two monitors on two paths.
std::string machine_text(std::size_t n) {
  nlohmann::json nodes = nlohmann::json::array();
  const char* classes[] = {"USB", "HIDClass", "Mouse", "Keyboard", "MEDIA", "Camera"};
  for (std::size_t i = 0; i < n; ++i) {
    char vid[5], pid[5];
    std::snprintf(vid, sizeof vid, "%04X", static_cast<unsigned>(0x0400 + (i / 4) % 700));
    std::snprintf(pid, sizeof pid, "%04X", static_cast<unsigned>(0xC000 + (i / 4)));
    const std::string base = std::string("VID_") + vid + "&PID_" + pid;
    nodes.push_back({{"instance_id", "USB\\" + base + "\\5&2A3B4C5D&0&" + std::to_string(i)},
                     {"class", classes[i % 6]},
                     {"bus_reported_description", "Device " + std::to_string(i / 4)},
                     {"device_description", "USB Composite Device"},
                     {"hardware_ids", {"USB\\" + base + "&REV_0100", "USB\\" + base}},
                     {"problem_code", i % 97 == 0 ? 43 : 0}});
  }
  nlohmann::json monitors = nlohmann::json::array();
  nlohmann::json paths = nlohmann::json::array();
  for (int m = 0; m < 2; ++m) {
    const std::string model = m == 0 ? "DEL41A8" : "GSM5B7F";
    monitors.push_back(
        {{"instance_id", "DISPLAY\\" + model + "\\5&1A2B3C4D&0&UID" + std::to_string(4352 + m)},
         {"hardware_ids", {"MONITOR\\" + model}},
         {"device_description", "Generic PnP Monitor"}});
    paths.push_back(
        {{"monitor_device_path", "\\\\?\\DISPLAY#" + model + "#5&1a2b3c4d&0&UID" +
                                     std::to_string(4352 + m) +
                                     "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"},
         {"monitor_friendly_name", m == 0 ? "DELL U2720Q" : "LG ULTRAFINE"},
         {"output_technology", 10},
         {"source_mode", {{"width", 3840}, {"height", 2160}, {"x", 3840 * m}, {"y", 0}}},
         {"refresh", {{"numerator", 59997}, {"denominator", 1000}}}});
  }
  return nlohmann::json{{"nodes", nodes}, {"monitors", monitors}, {"display_paths", paths}}.dump();
}

// `fresh`: new stand-ins for every scan, so the description is parsed as after an
// edit; otherwise the same stand-ins scan again and find the text unchanged.
void device_scan(benchmark::State& state, bool fresh) {
  const auto n = static_cast<std::size_t>(state.range(0));
  BenchFolder folder("scan");
  const auto file = folder.path() / "machine.json";
  std::ofstream(file) << machine_text(n);
  ::setenv("AMBERTIDE_MACHINE", file.c_str(), 1);
  auto tree = platform::make_system_device_tree();
  auto config = platform::make_system_display_config();
  std::ostringstream log;
  std::size_t devices = 0;
  for (auto _ : state) {
    if (fresh) {
      tree = platform::make_system_device_tree();
      config = platform::make_system_display_config();
    }
    auto scanned = discovery::scan_local_devices(*tree, *config, "bench-salt", log);
    if (!scanned) {
      state.SkipWithError(scanned.error().c_str());
      break;
    }
    devices = scanned->size();
  }
  ::unsetenv("AMBERTIDE_MACHINE");
  state.counters["devices"] = static_cast<double>(devices);
  state.SetComplexityN(state.range(0));
}
void BM_DeviceScan(benchmark::State& state) {
  device_scan(state, false);
}
void BM_DeviceScanParsed(benchmark::State& state) {
  device_scan(state, true);
}
BENCHMARK(BM_DeviceScan)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DeviceScanParsed)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace ambertide::bench
