// The "suggest_products" command: the product catalog searched for a device,
// answered in the backend's order. Queries shorter than two bytes once
// trimmed are answered empty without asking.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account/backend_records.h"
#include "account/service_config.h"
#include "app/app_state.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr std::size_t min_catalog_query_bytes = 2;

// The query goes out as received, blanks kept; "SIGNED_OUT" before anything else.
util::Result<std::vector<account::ProductSuggestion>> suggest_products(
    AppState& state, const account::ServiceConfig& config, const std::string& query,
    const std::optional<std::string>& category);

}  // namespace ambertide::app
