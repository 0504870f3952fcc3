/*
 * Gives each backend row type its strict-record schema and builds the readers for those types.
 * read_record reads one RawJson value through read_strict_record. read_rows parses an answer text,
 * requires a top-level array and reads each item the same way. The explicit instantiations at the
 * end make these readers available to other files for the listed types.
 */
#include "account/backend_records.h"

#include <array>

#include "account/strict_record.h"

namespace ambertide::account {

// Fields in the order a row written as an array gives them.
template <>
struct RecordSchema<RemoteDevice> {
  // Each field<&Member>(key) pairs a JSON key with a member of the record. read_strict_record
  // works from this list and the name.
  static constexpr std::string_view name = "RemoteDevice";
  // Moving an entry changes which value of an array-shaped row lands in which member, so the order
  // is part of the wire format.
  static constexpr std::array fields = {
      field<&RemoteDevice::id>("id"),
      field<&RemoteDevice::nickname>("nickname"),
      field<&RemoteDevice::category>("category"),
      field<&RemoteDevice::status>("status"),
      field<&RemoteDevice::canonical_product_id>("canonical_product_id"),
  };
};

template <>
struct RecordSchema<RemoteIdentity> {
  static constexpr std::string_view name = "RemoteIdentity";
  static constexpr std::array fields = {
      field<&RemoteIdentity::user_device_id>("user_device_id"),
      field<&RemoteIdentity::id_type>("id_type"),
      field<&RemoteIdentity::value_hash>("value_hash"),
      field<&RemoteIdentity::value_plain>("value_plain"),
  };
};

template <>
struct RecordSchema<HardwareMatchManufacturer> {
  static constexpr std::string_view name = "HardwareMatchManufacturer";
  // A single field, so a manufacturer row given as an array has exactly one element.
  static constexpr std::array fields = {field<&HardwareMatchManufacturer::name>("name")};
};

template <>
struct RecordSchema<HardwareMatchProduct> {
  static constexpr std::string_view name = "HardwareMatchProduct";
  // Placed after the manufacturer schema and before the match row schema. An explicit
  // specialisation has to precede any use that would instantiate it.
  static constexpr std::array fields = {
      field<&HardwareMatchProduct::name>("name"),
      field<&HardwareMatchProduct::manufacturers>("manufacturers"),
  };
};

template <>
struct RecordSchema<HardwareMatchRow> {
  static constexpr std::string_view name = "HardwareMatchRow";
  static constexpr std::array fields = {
      field<&HardwareMatchRow::id_type>("id_type"),
      field<&HardwareMatchRow::value>("value"),
      field<&HardwareMatchRow::product_id>("product_id"),
      field<&HardwareMatchRow::authority>("authority"),
      field<&HardwareMatchRow::canonical_products>("canonical_products"),
  };
};

template <>
struct RecordSchema<ProductSuggestion> {
  static constexpr std::string_view name = "ProductSuggestion";
  static constexpr std::array fields = {
      field<&ProductSuggestion::id>("id"),
      field<&ProductSuggestion::name>("name"),
      field<&ProductSuggestion::model_number>("model_number"),
      field<&ProductSuggestion::manufacturer_name>("manufacturer_name"),
      field<&ProductSuggestion::status>("status"),
  };
};

template <>
struct RecordSchema<RemoteEvent> {
  static constexpr std::string_view name = "RemoteEvent";
  // ended_at is optional in RemoteEvent, which is why overlap_verdict tests it before reading it.
  static constexpr std::array fields = {
      field<&RemoteEvent::id>("id"),
      field<&RemoteEvent::status>("status"),
      field<&RemoteEvent::started_at>("started_at"),
      field<&RemoteEvent::ended_at>("ended_at"),
  };
};

template <>
struct RecordSchema<IdRow> {
  static constexpr std::string_view name = "IdRow";
  static constexpr std::array fields = {field<&IdRow::id>("id")};
};

template <typename Record>
util::Result<Record> read_record(const RawJson& value) {
  return read_strict_record<Record>(value);
}

template <typename Row>
util::Result<std::vector<Row>> read_rows(std::string_view answer) {
  // Parse errors pass through unchanged. BackendClient::fetch_rows then wraps them in its
  // could-not-read text.
  auto parsed = parse_raw_json(answer);
  if (!parsed) return util::fail(std::move(parsed.error()));
  if (!parsed->is_array()) {
    // For example, an object answer gives "invalid type: " followed by describe_raw_json's text
    // and ", expected a sequence".
    return util::fail("invalid type: " + describe_raw_json(*parsed) + ", expected a sequence");
  }
  std::vector<Row> rows;
  // Reserves once for the item count. An empty array yields an empty vector, not an error.
  rows.reserve(parsed->items.size());
  for (const RawJson& item : parsed->items) {
    auto row = read_strict_record<Row>(item);
    // The first item that fails ends the read with its error, and the rows already read are
    // discarded, so no partial list is returned.
    if (!row) return util::fail(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Explicit instantiations give other files the one-record reader for exactly these eight types.
template util::Result<RemoteDevice> read_record(const RawJson&);
template util::Result<RemoteIdentity> read_record(const RawJson&);
template util::Result<HardwareMatchManufacturer> read_record(const RawJson&);
template util::Result<HardwareMatchProduct> read_record(const RawJson&);
template util::Result<HardwareMatchRow> read_record(const RawJson&);
template util::Result<ProductSuggestion> read_record(const RawJson&);
template util::Result<RemoteEvent> read_record(const RawJson&);
template util::Result<IdRow> read_record(const RawJson&);

// HardwareMatchManufacturer and HardwareMatchProduct get record readers here but no row readers.
template util::Result<std::vector<RemoteDevice>> read_rows(std::string_view);
template util::Result<std::vector<RemoteIdentity>> read_rows(std::string_view);
template util::Result<std::vector<HardwareMatchRow>> read_rows(std::string_view);
template util::Result<std::vector<ProductSuggestion>> read_rows(std::string_view);
template util::Result<std::vector<RemoteEvent>> read_rows(std::string_view);
template util::Result<std::vector<IdRow>> read_rows(std::string_view);

}  // namespace ambertide::account
