/*
 * Turns the answer to the hardware evidence query into product suggestions. Rows are flattened
 * into HardwareMatch values, evidence_pairs chooses the pairs to ask about, and match_product
 * picks at most one product for a local device. attach_suggestions then stores that pick on the
 * scan entries. Each entry finds its local device as the first one in the scan with the same key.
 */
#include "account/product_match.h"

#include <algorithm>

namespace ambertide::account {
namespace {

// Only A to Z are folded, so the comparison does not depend on locale, and other bytes must match
// exactly.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

const discovery::LocalDevice* first_with_key(std::span<const discovery::LocalDevice> devices,
                                             std::string_view key) {
  // The projection compares each device's key member with key. When keys repeat, the first device
  // in span order is used.
  auto found = std::ranges::find(devices, key, &discovery::LocalDevice::key);
  return found == devices.end() ? nullptr : &*found;
}

discovery::ProductMatch product_match_of(const HardwareMatch& row) {
  return {row.product_id, row.product_name, row.manufacturer_name, row.authority};
}

}  // namespace

std::vector<HardwareMatch> flatten_hardware_matches(std::span<const HardwareMatchRow> rows) {
  std::vector<HardwareMatch> matches;
  matches.reserve(rows.size());
  for (const HardwareMatchRow& row : rows) {
    // Both names start empty and stay empty when the embedded product or its manufacturer is
    // missing.
    HardwareMatch match{row.id_type, row.value, row.product_id, row.authority, {}, {}};
    if (row.canonical_products) {
      match.product_name = row.canonical_products->name;
      if (row.canonical_products->manufacturers)
        match.manufacturer_name = row.canonical_products->manufacturers->name;
    }
    matches.push_back(std::move(match));
  }
  return matches;
}

std::set<EvidencePair> evidence_pairs(std::span<const discovery::ScannedDevice> entries,
                                      std::span<const discovery::LocalDevice> devices) {
  std::set<EvidencePair> pairs;
  for (const discovery::ScannedDevice& entry : entries) {
    // Entries in any other state add nothing, nor does an entry without a local device; the set
    // collapses repeated pairs.
    if (entry.state != discovery::DeviceAddState::not_added &&
        entry.state != discovery::DeviceAddState::possible_duplicate)
      continue;
    if (const auto* device = first_with_key(devices, entry.key))
      pairs.emplace(device->identity_kind, device->hardware_key);
  }
  return pairs;
}

std::optional<discovery::ProductMatch> match_product(const discovery::LocalDevice& device,
                                                     std::span<const HardwareMatch> matches) {
  const HardwareMatch* only_match = nullptr;
  const HardwareMatch* only_authoritative = nullptr;
  std::size_t matching = 0;
  std::size_t authoritative_count = 0;
  // Counts every hit instead of stopping at the first, so ambiguity can be seen. Two authoritative
  // rows give none, and one authoritative row beside other rows wins. Two rows with no
  // authoritative one give none.
  for (const HardwareMatch& row : matches) {
    if (row.id_type != device.identity_kind ||
        !equal_ignoring_ascii_case(row.value, device.hardware_key))
      continue;
    if (++matching == 1) only_match = &row;
    if (row.authority == authoritative && ++authoritative_count == 1) only_authoritative = &row;
  }
  if (authoritative_count == 1) return product_match_of(*only_authoritative);
  if (authoritative_count == 0 && matching == 1) return product_match_of(*only_match);
  return std::nullopt;
}

void attach_suggestions(std::vector<discovery::ScannedDevice>& entries,
                        std::span<const discovery::LocalDevice> devices,
                        std::span<const HardwareMatch> matches) {
  for (discovery::ScannedDevice& entry : entries) {
    // An entry whose device matches nothing gets its suggestion set to none, replacing any earlier
    // suggestion.
    if (const auto* device = first_with_key(devices, entry.key))
      entry.suggestion = match_product(*device, matches);
  }
}

}  // namespace ambertide::account
