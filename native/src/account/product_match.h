// Catalog products suggested from hardware evidence: which (identity kind,
// hardware key) pairs of a scan are asked about, and which answered row, if
// any, becomes a device's suggestion. Only an unambiguous answer suggests.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "account/backend_records.h"
#include "account/backend_requests.h"
#include "discovery/local_device.h"
#include "discovery/scanned_device.h"

namespace ambertide::account {

inline constexpr std::string_view authoritative = "authoritative";

// One answered row with its embedded names flattened; absent names are empty.
struct HardwareMatch {
  std::string id_type;
  std::string value;
  std::string product_id;
  std::string authority;
  std::string product_name;
  std::string manufacturer_name;

  bool operator==(const HardwareMatch&) const = default;
};

std::vector<HardwareMatch> flatten_hardware_matches(std::span<const HardwareMatchRow> rows);

// The pairs of the entries not yet on the account (not_added,
// possible_duplicate), each from the first local device with the entry's key.
std::set<EvidencePair> evidence_pairs(std::span<const discovery::ScannedDevice> entries,
                                      std::span<const discovery::LocalDevice> devices);

// Rows match on the exact identity kind and the hardware key without ASCII
// case. One authoritative row wins; without any, a single matching row of any
// authority; anything else is ambiguous and suggests nothing.
std::optional<discovery::ProductMatch> match_product(const discovery::LocalDevice& device,
                                                     std::span<const HardwareMatch> matches);

// Sets every entry's suggestion from the first local device with its key,
// whatever the entry's state; an entry without a local device is left alone.
void attach_suggestions(std::vector<discovery::ScannedDevice>& entries,
                        std::span<const discovery::LocalDevice> devices,
                        std::span<const HardwareMatch> matches);

}  // namespace ambertide::account
