// What the observer is started with, and the messages of its control channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "discovery/local_device.h"
#include "store/prune_gate.h"
#include "suggest/pipeline.h"

namespace ambertide::observe {

inline constexpr std::int32_t default_retention_days = 14;

struct ObserverConfig {
  std::filesystem::path store_path;
  std::string user_key;                     // salt of the identifier hashes
  suggest::ChangeNotifier change_notifier;  // called on the observer thread; may be empty
  std::int32_t retention_days = default_retention_days;
  // Shared with the program's other prunes, so that one runs at a time.
  store::PruneGate prune_gate;
};

// Copies of the devices of the latest scan.
struct DeviceList {
  std::vector<discovery::LocalDevice> devices;
};
// The identifier-hash key after a sign-in or sign-out.
struct UserKey {
  std::string key;
};
// The history was cleared.
struct Reset {};
struct Stop {};

using ObserverControl = std::variant<DeviceList, UserKey, Reset, Stop>;

}  // namespace ambertide::observe
