// The identity rows that describe a scanned device to the backend when it is added.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/local_device.h"

namespace ambertide::discovery {

// Exactly one of the two values is present: model identities and reported
// details are plain, unit identities are hashed.
struct IdentityRow {
  std::string id_type;
  std::optional<std::string> value_plain;
  std::optional<std::string> value_hash;

  bool operator==(const IdentityRow&) const = default;
};

IdentityRow identity_row_plain(std::string_view kind, std::string_view value);
IdentityRow identity_row_hashed(std::string_view kind, std::string_view hash);

void instance_id_identity_rows(std::span<const std::string> hashes, std::vector<IdentityRow>& rows);
void serial_identity_rows(std::span<const std::string> hashes, std::vector<IdentityRow>& rows);

// Model identity, reported details (when given), instance hashes, serial hashes.
std::vector<IdentityRow> build_identity_rows(const LocalDevice& device,
                                             const std::optional<std::string>& reported_details);

}  // namespace ambertide::discovery
