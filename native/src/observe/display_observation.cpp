/*
 * Turns the active display paths of the display configuration into snapshots of observed displays,
 * each keyed by a hash of its monitor instance id salted with the user key, and compares two
 * snapshots into connect, disconnect and configuration-change signals. observed_display builds one
 * entry, observed_display_snapshot collects them in path order, and diff_display_snapshots matches
 * old and new entries by hash. ActiveDisplayObservation owns the baseline snapshot: take_baseline
 * fills it once, and each later reread diffs a fresh snapshot against it and then replaces it.
 */
#include "observe/display_observation.h"

#include <algorithm>
#include <utility>

#include "discovery/identity.h"
#include "observe/monitor_identity.h"
#include "observe/pending_queue.h"
#include "util/utf.h"

namespace ambertide::observe {
namespace {

// Connector and mode of a display that came or went; an absent connector is
// null here and dropped by the detail reduction.
nlohmann::json presence_detail(const ObservedDisplay& display) {
  return {{"connector", display.connector ? nlohmann::json(*display.connector) : nlohmann::json()},
          {"width", display.width},
          {"height", display.height},
          {"refresh_hz", display.refresh_hz}};
}

// Returns the first entry with the hash, so when two entries share a hash only the first is ever
// matched or compared.
const ObservedDisplay* first_with_hash(std::span<const ObservedDisplay> snapshot,
                                       std::string_view hash) {
  const auto found = std::ranges::find(snapshot, hash, &ObservedDisplay::hash);
  return found == snapshot.end() ? nullptr : &*found;
}

}  // namespace

// Displays whose device path yields no instance id get no entry, so they never appear in a
// snapshot and never produce signals.
std::optional<ObservedDisplay> observed_display(std::string_view user_key,
                                                const discovery::DisplayPath& path) {
  const auto instance_id = discovery::monitor_path_instance_id(path.device_path);
  if (!instance_id) return std::nullopt;
  ObservedDisplay display;
  display.hash = discovery::hash_identifier(user_key, *instance_id);
  // The identity may be empty, for example when the instance id's model segment is not seven
  // characters; association then has only the hash to go on.
  display.identity = monitor_identity(*instance_id);
  display.name = std::string(util::trim_unicode(path.friendly_name));
  if (const auto connector = discovery::connector_name(path.connector)) {
    display.connector = std::string(*connector);
  }
  display.width = path.width;
  display.height = path.height;
  display.refresh_hz = path.refresh_hz;
  display.x = path.x;
  display.y = path.y;
  return display;
}

util::Result<std::vector<ObservedDisplay>> observed_display_snapshot(
    platform::DisplayConfig& config, std::string_view user_key) {
  auto paths = discovery::query_active_display_paths(config);
  // The configuration's read error is passed up unchanged; a read that succeeds with no usable
  // paths gives an empty snapshot, not an error.
  if (!paths) return std::unexpected(std::move(paths.error()));
  std::vector<ObservedDisplay> snapshot;
  for (const auto& path : *paths) {
    if (auto display = observed_display(user_key, path)) snapshot.push_back(std::move(*display));
  }
  return snapshot;
}

// Despite the name this answers "missing from other": it is true exactly when no entry there has
// the display's hash, which is why the diff skips on false.
bool display_in_snapshot(std::span<const ObservedDisplay> other, const ObservedDisplay& display) {
  return first_with_hash(other, display.hash) == nullptr;
}

store::Signal display_device_key(store::SignalKind kind, std::int64_t now,
                                 const ObservedDisplay& display,
                                 const discovery::AssociationIndex& index,
                                 const nlohmann::json& detail) {
  // The fallback key "display:" plus the short hash becomes the device key when the index has no
  // better match for the hash or identity.
  const auto result = discovery::associate_device(index, display.hash, display.identity,
                                                  "display:" + discovery::short_hash(display.hash));
  store::Signal signal = build_signal(kind, store::source::display, now, detail);
  signal.device_key = result.matched_key;
  // The name comes first from the associated product, then from the trimmed friendly name; when
  // both are empty the signal keeps whatever name build_signal gave it.
  if (result.product_name) {
    signal.device_name = result.product_name;
  } else if (!display.name.empty()) {
    signal.device_name = display.name;
  }
  // A display that the index cannot categorise is still filed as a monitor.
  signal.category = result.category.value_or("monitor");
  signal.association = result.association;
  return signal;
}

std::vector<store::Signal> diff_display_snapshots(std::span<const ObservedDisplay> old_snapshot,
                                                  std::span<const ObservedDisplay> new_snapshot,
                                                  const discovery::AssociationIndex& index,
                                                  std::int64_t now) {
  using store::SignalKind;
  std::vector<store::Signal> signals;
  for (const auto& display : old_snapshot) {
    // A disconnect is emitted for each old display whose hash is absent from the new snapshot,
    // with the connector and mode it had before.
    if (!display_in_snapshot(new_snapshot, display)) continue;
    signals.push_back(display_device_key(SignalKind::display_disconnected, now, display, index,
                                         presence_detail(display)));
  }
  for (const auto& display : new_snapshot) {
    // A connect is emitted for each new display whose hash was absent from the old snapshot.
    if (!display_in_snapshot(old_snapshot, display)) continue;
    signals.push_back(display_device_key(SignalKind::display_connected, now, display, index,
                                         presence_detail(display)));
  }
  // Windows rearranges the remaining displays when one comes or goes: that
  // move is a consequence, not a change of its own.
  const bool plugged = !signals.empty();
  for (const auto& display : new_snapshot) {
    // Only displays present in both snapshots are compared; new arrivals were already reported as
    // connects above.
    const ObservedDisplay* before = first_with_hash(old_snapshot, display.hash);
    if (before == nullptr) continue;
    const bool mode_changed = display.width != before->width || display.height != before->height ||
                              display.refresh_hz != before->refresh_hz;
    const bool moved = display.x != before->x || display.y != before->y;
    // A mode change is always reported, while a move alone is reported only when nothing was
    // plugged. For example, if x goes from 1920 to 0 because another display left, no layout
    // signal is sent; the same move with no connect or disconnect gives reason "layout".
    if (!mode_changed && !(moved && !plugged)) continue;
    nlohmann::json detail = {{"width", display.width},
                             {"height", display.height},
                             {"refresh_hz", display.refresh_hz},
                             {"reason", mode_changed ? "mode" : "layout"}};
    // The previous mode values are added only for mode changes, so a layout signal carries just
    // the current mode.
    if (mode_changed) {
      detail["previous_width"] = before->width;
      detail["previous_height"] = before->height;
      detail["previous_refresh_hz"] = before->refresh_hz;
    }
    signals.push_back(
        display_device_key(SignalKind::display_configuration_changed, now, display, index, detail));
  }
  return signals;
}

ActiveDisplayObservation::ActiveDisplayObservation(std::shared_ptr<platform::DisplayConfig> config)
    : config_(std::move(config)) {}

void ActiveDisplayObservation::take_baseline(std::string_view user_key) {
  auto snapshot = observed_display_snapshot(*config_, user_key);
  // A failed read leaves the baseline empty, so the next successful reread reports every active
  // display as connected.
  baseline_ = snapshot ? std::move(*snapshot) : std::vector<ObservedDisplay>{};
}

util::Result<std::vector<store::Signal>> ActiveDisplayObservation::reread(
    std::string_view user_key, const discovery::AssociationIndex& index, std::int64_t now) {
  auto snapshot = observed_display_snapshot(*config_, user_key);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // The diff is taken before the baseline is replaced, so the next reread compares against exactly
  // this snapshot.
  auto signals = diff_display_snapshots(baseline_, *snapshot, index, now);
  baseline_ = std::move(*snapshot);
  return signals;
}

}  // namespace ambertide::observe
