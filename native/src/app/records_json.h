// The JSON forms of the records on the command bridge: compact, members in
// their fixed order, enumerations as their names, absent optional members as
// null (the connect-progress payload leaves them out instead). Writing never
// throws: a bad byte in a device name becomes U+FFFD.
#pragma once

#include <string>
#include <vector>

#include "account/backend_records.h"
#include "app/records.h"
#include "discovery/scanned_device.h"
#include "store/signal.h"
#include "store/signal_records.h"
#include "suggest/counts.h"
#include "util/json.h"

namespace ambertide::app {

using util::OrderedJson;

OrderedJson to_json(const PendingConnectionInfo& info);
OrderedJson to_json(const ObservationStatus& status);
OrderedJson to_json(const ConnectProgress& progress);
OrderedJson to_json(const OpenCount& count);
OrderedJson to_json(const SignalView& view);
OrderedJson to_json(const store::WatcherLogEntry& entry);
OrderedJson to_json(const discovery::ProductMatch& match);
OrderedJson to_json(const discovery::ScannedDevice& device);
OrderedJson to_json(const account::ProductSuggestion& product);
OrderedJson to_json(const ScanResult& result);
OrderedJson to_json(const AccountStatus& status);
OrderedJson to_json(const SyncResult& result);
OrderedJson to_json(const ExportResult& result);
OrderedJson to_json(const RecheckResult& result);
OrderedJson to_json(const SettingsView& settings);
OrderedJson to_json(const suggest::Counts& counts);
OrderedJson to_json(const SuggestionView& view);
OrderedJson to_json(const SuggestionDetail& detail);
// A stored signal as evidence of a suggestion.
OrderedJson evidence_json(const store::Signal& signal);

template <typename Record>
OrderedJson to_json(const std::vector<Record>& records) {
  OrderedJson array = OrderedJson::array();
  for (const Record& record : records) array.push_back(to_json(record));
  return array;
}

// The compact text of a record or a list of records.
template <typename Record>
std::string json_text(const Record& record) {
  return util::dump_json(to_json(record));
}

// The texts that the answers of the task commands carry.
std::string scan_result_json(const ScanResult& result);
std::string sync_result_json(const SyncResult& result);
std::string account_status_json(const AccountStatus& status);
std::string suggestion_view_json(const SuggestionView& view);

}  // namespace ambertide::app
