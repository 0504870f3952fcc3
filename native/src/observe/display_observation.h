// The active displays as the observer sees them: each identified by a salted
// hash of its monitor instance id. Comparing two snapshots gives connects,
// disconnects and configuration changes.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/association.h"
#include "discovery/display_paths.h"
#include "discovery/interface_path.h"
#include "observe/observer_services.h"
#include "platform/display_config.h"
#include "store/signal.h"
#include "util/result.h"

namespace ambertide::observe {

struct ObservedDisplay {
  std::string hash;  // hash_identifier of the monitor instance id
  std::optional<discovery::ModelIdentity> identity;
  std::string name;                      // the monitor's friendly name, trimmed
  std::optional<std::string> connector;  // none for virtual and unrecognised connectors
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_hz = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ObservedDisplay&) const = default;
};

// None when the path's device path names no instance id.
std::optional<ObservedDisplay> observed_display(std::string_view user_key,
                                                const discovery::DisplayPath& path);

// In the order of the active paths; the configuration's read error unchanged.
util::Result<std::vector<ObservedDisplay>> observed_display_snapshot(
    platform::DisplayConfig& config, std::string_view user_key);

// True when no display of `other` has the display's hash: it is missing there.
bool display_in_snapshot(std::span<const ObservedDisplay> other, const ObservedDisplay& display);

// The display's signal of the given kind, associated with the latest scan.
store::Signal display_device_key(store::SignalKind kind, std::int64_t now,
                                 const ObservedDisplay& display,
                                 const discovery::AssociationIndex& index,
                                 const nlohmann::json& detail);

// Disconnects in old order, connects in new order, then changes in new order.
std::vector<store::Signal> diff_display_snapshots(std::span<const ObservedDisplay> old_snapshot,
                                                  std::span<const ObservedDisplay> new_snapshot,
                                                  const discovery::AssociationIndex& index,
                                                  std::int64_t now);

// The observer's display baseline over the display configuration.
class ActiveDisplayObservation final : public BaselineObservation {
 public:
  explicit ActiveDisplayObservation(std::shared_ptr<platform::DisplayConfig> config);

  // A failed snapshot leaves the baseline empty.
  void take_baseline(std::string_view user_key) override;
  // On an error the baseline stays as it was.
  util::Result<std::vector<store::Signal>> reread(std::string_view user_key,
                                                  const discovery::AssociationIndex& index,
                                                  std::int64_t now) override;

  const std::vector<ObservedDisplay>& baseline() const { return baseline_; }

 private:
  std::shared_ptr<platform::DisplayConfig> config_;
  std::vector<ObservedDisplay> baseline_;
};

}  // namespace ambertide::observe
