/*
 * Turns each bridge record into an ordered JSON object, with members inserted in the fixed order
 * the page receives them. Enumerations go out as their name strings. Absent optionals become null
 * through or_null, except in ConnectProgress, which leaves them out. Nested records reuse the
 * other overloads: device suggestions, counts, and lists through the vector template. The four
 * text functions at the end dump a record compactly through json_text.
 */
#include "app/records_json.h"

#include <string_view>

namespace ambertide::app {
namespace {

// The member's value, or null when it is absent.
template <typename T>
OrderedJson or_null(const std::optional<T>& value) {
  // Both branches build OrderedJson so the conditional has one type; T must be convertible to
  // OrderedJson.
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson name(std::string_view text) {
  // The name functions return string_view, which is copied into a std::string before it becomes a
  // JSON string.
  return OrderedJson(std::string(text));
}

// The enumerators' names, spelled as the page expects them.
std::string_view add_state_name(discovery::DeviceAddState state) {
  switch (state) {
    case discovery::DeviceAddState::ignored:
      return "ignored";
    case discovery::DeviceAddState::not_added:
      return "not_added";
    case discovery::DeviceAddState::possible_duplicate:
      return "possible_duplicate";
    case discovery::DeviceAddState::added_needs_product:
      return "added_needs_product";
    case discovery::DeviceAddState::added_matched:
      return "added_matched";
  }
  // Only reached for a value outside the listed enumerators, which then goes out as "not_added".
  return "not_added";
}

// Signal details are nlohmann::json objects; their keys already go out in byte order.
OrderedJson detail_json(const std::optional<nlohmann::json>& detail) {
  // An absent detail becomes null; a present one is copied whole into the ordered form.
  return detail ? OrderedJson(*detail) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson to_json(const PendingConnectionInfo& info) {
  // Starting from object() keeps the result an object whatever its members hold.
  OrderedJson out = OrderedJson::object();
  out["url"] = info.url;
  out["started_at_ms"] = info.started_at_ms;
  return out;
}

OrderedJson to_json(const ObservationStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["enabled"] = status.enabled;
  out["active"] = status.active;
  // This is null while no observer is running.
  out["since"] = or_null(status.since);
  out["count_24h"] = status.count_24h;
  out["count_total"] = status.count_total;
  out["db_bytes"] = status.db_bytes;
  out["retention_days"] = status.retention_days;
  return out;
}

OrderedJson to_json(const ConnectProgress& progress) {
  OrderedJson out = OrderedJson::object();
  // Phase is the only member that is always written; each of the four optional members appears
  // only when set.
  out["phase"] = progress.phase;
  if (progress.url) out["url"] = *progress.url;
  if (progress.started_at_ms) out["started_at_ms"] = *progress.started_at_ms;
  if (progress.email) out["email"] = *progress.email;
  if (progress.message) out["message"] = *progress.message;
  return out;
}

OrderedJson to_json(const OpenCount& count) {
  OrderedJson out = OrderedJson::object();
  out["open"] = count.open;
  return out;
}

OrderedJson to_json(const SignalView& view) {
  OrderedJson out = OrderedJson::object();
  out["id"] = view.id;
  out["observed_at"] = view.observed_at;
  // The kind goes out as its name string, not as its numeric value.
  out["kind"] = name(store::signal_kind_name(view.kind));
  out["kind_label"] = view.kind_label;
  out["sentence"] = view.sentence;
  out["source"] = view.source;
  out["device_key"] = or_null(view.device_key);
  out["device_name"] = or_null(view.device_name);
  out["category"] = or_null(view.category);
  out["association"] = name(store::association_name(view.association));
  out["detail"] = detail_json(view.detail);
  return out;
}

// Unlike SignalView, this carries no kind_label or sentence, and the id may be null because it is
// optional here.
OrderedJson evidence_json(const store::Signal& signal) {
  OrderedJson out = OrderedJson::object();
  out["id"] = or_null(signal.id);
  out["observed_at"] = signal.observed_at;
  out["kind"] = name(store::signal_kind_name(signal.kind));
  out["source"] = signal.source;
  out["device_key"] = or_null(signal.device_key);
  out["device_name"] = or_null(signal.device_name);
  out["category"] = or_null(signal.category);
  out["association"] = name(store::association_name(signal.association));
  out["detail"] = detail_json(signal.detail);
  return out;
}

OrderedJson to_json(const store::WatcherLogEntry& entry) {
  OrderedJson out = OrderedJson::object();
  out["at"] = entry.at;
  out["watcher"] = entry.watcher;
  out["message"] = entry.message;
  return out;
}

OrderedJson to_json(const discovery::ProductMatch& match) {
  OrderedJson out = OrderedJson::object();
  out["product_id"] = match.product_id;
  out["name"] = match.name;
  out["manufacturer_name"] = match.manufacturer_name;
  out["authority"] = match.authority;
  return out;
}

OrderedJson to_json(const discovery::ScannedDevice& device) {
  OrderedJson out = OrderedJson::object();
  out["hardware_key"] = device.hardware_key;
  out["product_name"] = or_null(device.product_name);
  out["vendor_name"] = or_null(device.vendor_name);
  out["category"] = device.category;
  out["connection"] = device.connection;
  out["node_count"] = device.node_count;
  // The add state goes out through add_state_name, so an unlisted value reads as "not_added".
  out["state"] = name(add_state_name(device.state));
  out["linked_device_id"] = or_null(device.linked_device_id);
  out["linked_device_name"] = or_null(device.linked_device_name);
  out["stable_identity"] = device.stable_identity;
  out["key"] = device.key;
  out["detail"] = or_null(device.detail);
  // A present suggestion is nested through the ProductSuggestion overload; a missing one is null.
  out["suggestion"] = device.suggestion ? to_json(*device.suggestion) : OrderedJson(nullptr);
  return out;
}

OrderedJson to_json(const account::ProductSuggestion& product) {
  OrderedJson out = OrderedJson::object();
  out["id"] = product.id;
  out["name"] = product.name;
  out["model_number"] = or_null(product.model_number);
  out["manufacturer_name"] = product.manufacturer_name;
  out["status"] = product.status;
  return out;
}

OrderedJson to_json(const ScanResult& result) {
  OrderedJson out = OrderedJson::object();
  // This uses the vector template, which calls the ScannedDevice overload for each device; an
  // empty list gives [].
  out["devices"] = to_json(result.devices);
  out["signed_out"] = result.signed_out;
  return out;
}

OrderedJson to_json(const AccountStatus& status) {
  OrderedJson out = OrderedJson::object();
  out["email"] = status.email;
  out["connected"] = status.connected;
  return out;
}

OrderedJson to_json(const SyncResult& result) {
  OrderedJson out = OrderedJson::object();
  out["uploaded"] = result.uploaded;
  out["pending"] = result.pending;
  out["suppressed"] = result.suppressed;
  return out;
}

OrderedJson to_json(const ExportResult& result) {
  OrderedJson out = OrderedJson::object();
  out["path"] = result.path;
  out["signals"] = result.signals;
  out["format"] = result.format;
  return out;
}

OrderedJson to_json(const RecheckResult& result) {
  OrderedJson out = OrderedJson::object();
  out["checked"] = result.checked;
  out["created"] = result.created;
  out["merged"] = result.merged;
  return out;
}

OrderedJson to_json(const SettingsView& settings) {
  OrderedJson out = OrderedJson::object();
  out["start_with_windows"] = settings.start_with_windows;
  out["tray_explained"] = settings.tray_explained;
  out["app_version"] = settings.app_version;
  out["documents_dir"] = or_null(settings.documents_dir);
  out["platform"] = settings.platform;
  return out;
}

OrderedJson to_json(const suggest::Counts& counts) {
  OrderedJson out = OrderedJson::object();
  // Names and order come from the counts_fields table of name and member-pointer pairs. Each entry
  // writes one key with the value of the member it points at, so adding an entry there adds a key
  // here.
  for (const auto& field : suggest::counts_fields)
    out[std::string(field.name)] = counts.*field.member;
  return out;
}

OrderedJson to_json(const SuggestionView& view) {
  OrderedJson out = OrderedJson::object();
  out["id"] = view.id;
  out["title"] = view.title;
  out["device_name"] = view.device_name;
  out["device_key"] = view.device_key;
  out["device_category"] = or_null(view.device_category);
  out["sentence"] = view.sentence;
  out["window_start"] = view.window_start;
  out["window_end"] = view.window_end;
  // Suggestion views carry minutes, while SuggestionDetail carries seconds.
  out["suggested_minutes"] = view.suggested_minutes;
  out["suggested_category"] = or_null(view.suggested_category);
  out["tier"] = name(suggest::tier_name(view.tier));
  out["status"] = name(suggest::candidate_status_name(view.status));
  out["counts"] = to_json(view.counts);
  out["saved_locally"] = view.saved_locally;
  out["needs_device"] = view.needs_device;
  out["event_id"] = or_null(view.event_id);
  return out;
}

OrderedJson to_json(const SuggestionDetail& detail) {
  OrderedJson out = OrderedJson::object();
  out["id"] = detail.id;
  out["detector"] = name(suggest::detector_name(detail.detector));
  out["ruleset_version"] = detail.ruleset_version;
  // The reasons are written as a JSON array of strings in their stored order.
  out["reasons"] = detail.reasons;
  out["counts"] = to_json(detail.counts);
  out["window_start"] = detail.window_start;
  out["window_end"] = detail.window_end;
  out["suggested_seconds"] = detail.suggested_seconds;
  out["status"] = name(suggest::candidate_status_name(detail.status));
  out["resolution"] = or_null(detail.resolution);
  // The evidence array is built with evidence_json because no to_json overload for store::Signal
  // is declared; no evidence gives an empty array.
  OrderedJson evidence = OrderedJson::array();
  for (const store::Signal& signal : detail.evidence) evidence.push_back(evidence_json(signal));
  out["evidence"] = std::move(evidence);
  return out;
}

// Each of these returns the compact text of one record through json_text.
std::string scan_result_json(const ScanResult& result) {
  return json_text(result);
}
std::string sync_result_json(const SyncResult& result) {
  return json_text(result);
}
std::string account_status_json(const AccountStatus& status) {
  return json_text(status);
}
std::string suggestion_view_json(const SuggestionView& view) {
  return json_text(view);
}

}  // namespace ambertide::app
