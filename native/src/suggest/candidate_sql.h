// Small SQL helpers shared by the candidate store's sources.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "suggest/candidate_store.h"
#include "util/sqlite.h"

namespace ambertide::suggest::sql {

// "?, ?, ?": one placeholder per value of a list.
std::string placeholders(std::size_t n);

// Binds each value to ?first, ?first+1, ...
util::Status bind_values(util::sqlite::Statement& stmt, int first,
                         std::span<const SqlValue> values);
util::Status bind_ids(util::sqlite::Statement& stmt, int first, std::span<const std::int64_t> ids);

}  // namespace ambertide::suggest::sql
