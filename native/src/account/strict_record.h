// Strict reading of a backend row into a record, the same rules for every
// record: listed keys compared byte for byte, unlisted keys skipped with their
// values, a listed key given twice refused (even with equal values), required
// texts present as JSON strings, optional ones missing, null or a string,
// nested records missing, null or an object, and a row written as an array
// read by position with exactly the listed arity.
//
// A record opts in with a RecordSchema specialisation:
//   template <> struct RecordSchema<IdRow> {
//     static constexpr std::string_view name = "IdRow";
//     static constexpr std::array fields = {field<&IdRow::id>("id")};
//   };
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "account/raw_json.h"
#include "util/result.h"

namespace ambertide::account {

template <typename Record>
struct RecordSchema;

template <typename Record>
struct RecordField {
  std::string_view key;
  bool required = true;
  util::Status (*read)(const RawJson& value, Record& record) = nullptr;
};

template <typename Record>
util::Result<Record> read_strict_record(const RawJson& value);

namespace strict_detail {

std::string invalid_record_type(const RawJson& value, std::string_view record);

util::Status read_value(const RawJson& value, std::string& out);
util::Status read_value(const RawJson& value, std::optional<std::string>& out);

// An optional nested record: missing or null is none, an object is read by
// the nested record's own schema, and anything else fails. Only a row may be
// written as an array; a nested record is never read by position.
template <typename Nested>
util::Status read_value(const RawJson& value, std::optional<Nested>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_object()) {
    return util::fail(invalid_record_type(value, RecordSchema<Nested>::name));
  }
  auto nested = read_strict_record<Nested>(value);
  if (!nested) return util::fail(std::move(nested.error()));
  out = std::move(*nested);
  return {};
}

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename MemberPointer>
struct member_of;
template <typename Record, typename T>
struct member_of<T Record::*> {
  using record = Record;
  using type = T;
};

std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view record, std::size_t expected);

}  // namespace strict_detail

// The listed key `key` read into `Member`; an optional member is an optional key.
template <auto Member>
constexpr auto field(std::string_view key) {
  using Traits = strict_detail::member_of<decltype(Member)>;
  using Record = typename Traits::record;
  return RecordField<Record>{key, !strict_detail::is_optional<typename Traits::type>::value,
                             [](const RawJson& value, Record& record) {
                               return strict_detail::read_value(value, record.*Member);
                             }};
}

template <typename Record>
util::Result<Record> read_strict_record(const RawJson& value) {
  using Schema = RecordSchema<Record>;
  constexpr auto& fields = Schema::fields;
  constexpr std::size_t count = fields.size();
  Record record{};
  if (value.is_object()) {
    std::array<bool, count> seen{};
    for (const RawMember& member : value.members) {
      std::size_t i = 0;
      while (i < count && fields[i].key != member.key) ++i;
      if (i == count) continue;  // not listed: skipped with its value
      if (seen[i]) return util::fail(strict_detail::duplicate_field(member.key));
      seen[i] = true;
      if (auto read = fields[i].read(member.value, record); !read) return util::fail(read.error());
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && fields[i].required) {
        return util::fail(strict_detail::missing_field(fields[i].key));
      }
    }
    return record;
  }
  if (value.is_array()) {
    if (value.items.size() != count) {
      return util::fail(strict_detail::invalid_length(value.items.size(), Schema::name, count));
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (auto read = fields[i].read(value.items[i], record); !read)
        return util::fail(read.error());
    }
    return record;
  }
  return util::fail(strict_detail::invalid_record_type(value, Schema::name));
}

}  // namespace ambertide::account
