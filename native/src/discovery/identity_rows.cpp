/*
 * Turns a LocalDevice into the rows sent to the backend. The model identity and the optional
 * reported details go as plain values, then every instance hash and serial hash goes as a hashed
 * value, each row carrying exactly one of the two.
 */
#include "discovery/identity_rows.h"

#include "discovery/identity.h"

namespace ambertide::discovery {

IdentityRow identity_row_plain(std::string_view kind, std::string_view value) {
  return IdentityRow{std::string(kind), std::string(value), std::nullopt};
}

IdentityRow identity_row_hashed(std::string_view kind, std::string_view hash) {
  return IdentityRow{std::string(kind), std::nullopt, std::string(hash)};
}

void instance_id_identity_rows(std::span<const std::string> hashes,
                               std::vector<IdentityRow>& rows) {
  for (const auto& hash : hashes)
    rows.push_back(identity_row_hashed(id_kind::windows_instance_id, hash));
}

void serial_identity_rows(std::span<const std::string> hashes, std::vector<IdentityRow>& rows) {
  for (const auto& hash : hashes) rows.push_back(identity_row_hashed(id_kind::serial, hash));
}

std::vector<IdentityRow> build_identity_rows(const LocalDevice& device,
                                             const std::optional<std::string>& reported_details) {
  std::vector<IdentityRow> rows;
  // The model identity always comes first, so the result is never empty.
  rows.push_back(identity_row_plain(device.identity_kind, device.hardware_key));
  if (reported_details)
    rows.push_back(identity_row_plain(id_kind::reported_strings, *reported_details));
  instance_id_identity_rows(device.instance_hashes, rows);
  serial_identity_rows(device.serial_hashes, rows);
  return rows;
}

}  // namespace ambertide::discovery
