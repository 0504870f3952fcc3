// The rows the backend answers with, read strictly: one reader per record and
// one for a whole answer (a JSON array of rows). The program only reads these;
// it never sends them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/raw_json.h"
#include "util/result.h"

namespace ambertide::account {

// A row of user_devices.
struct RemoteDevice {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::string> category;
  std::string status;  // read, never used for a decision
  std::optional<std::string> canonical_product_id;

  bool operator==(const RemoteDevice&) const = default;
};

// A row of device_identities: `serial` and `windows_instance_id` carry a hash,
// the model and reported kinds a plain value.
struct RemoteIdentity {
  std::string user_device_id;
  std::string id_type;
  std::optional<std::string> value_hash;
  std::optional<std::string> value_plain;

  bool operator==(const RemoteIdentity&) const = default;
};

struct HardwareMatchManufacturer {
  std::string name;

  bool operator==(const HardwareMatchManufacturer&) const = default;
};

struct HardwareMatchProduct {
  std::string name;
  std::optional<HardwareMatchManufacturer> manufacturers;

  bool operator==(const HardwareMatchProduct&) const = default;
};

// A row of product_hardware_ids with its embedded catalog product.
struct HardwareMatchRow {
  std::string id_type;
  std::string value;
  std::string product_id;
  std::string authority;  // "authoritative" wins when several rows match
  std::optional<HardwareMatchProduct> canonical_products;

  bool operator==(const HardwareMatchRow&) const = default;
};

// A row of the catalog search; handed to the page unchanged.
struct ProductSuggestion {
  std::string id;
  std::string name;
  std::optional<std::string> model_number;
  std::string manufacturer_name;
  std::string status;

  bool operator==(const ProductSuggestion&) const = default;
};

// A row of the overlap query on events; `running` and `paused` mark a manual timer.
struct RemoteEvent {
  std::string id;
  std::string status;
  std::string started_at;  // RFC 3339
  std::optional<std::string> ended_at;

  bool operator==(const RemoteEvent&) const = default;
};

// A row returned by the event upsert.
struct IdRow {
  std::string id;

  bool operator==(const IdRow&) const = default;
};

// One record from one JSON value (object, or array by position). Defined for
// the records above only.
template <typename Record>
util::Result<Record> read_record(const RawJson& value);

// A whole answer: one JSON array of rows, nothing but white space after it.
// One bad row fails the answer; the rows keep their order.
template <typename Row>
util::Result<std::vector<Row>> read_rows(std::string_view answer);

}  // namespace ambertide::account
