// Every request the program sends to the backend, built in one place: method,
// URL with its query text, headers in order and the compact JSON body. Objects
// are written with their keys in ascending byte order. The senders decide when
// a request goes out and what is done with the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/backend_client.h"
#include "account/url_query.h"
#include "discovery/identity_rows.h"
#include "discovery/local_device.h"
#include "platform/http_client.h"
#include "util/json.h"

namespace ambertide::account {

inline constexpr std::string_view device_columns =
    "id,nickname,category,status,canonical_product_id";
inline constexpr std::string_view identity_columns =
    "user_device_id,id_type,value_hash,value_plain";
inline constexpr std::string_view evidence_columns =
    "id_type,value,product_id,authority,canonical_products(name,manufacturers(name))";

// (identity kind, hardware key), ordered by kind, then key, byte-wise.
using EvidencePair = std::pair<std::string, std::string>;

// A PostgREST list item: backslashes doubled, quotes escaped, then quoted.
std::string quote_list_item(std::string_view item);
// select, id_type = in.(kinds, sorted, unique), value = in.(keys, in pair order).
std::vector<QueryPair> evidence_query_pairs(const std::set<EvidencePair>& pairs);

// Bodies.
util::Json refresh_body(std::string_view refresh_token);
util::Json search_catalog_body(std::string_view query, const std::optional<std::string>& category);
util::Json device_insert_body(std::string_view user_id, const discovery::LocalDevice& device,
                              const std::optional<std::string>& canonical_product_id,
                              const std::optional<std::string>& matched_via);
util::Json identity_rows_body(std::span<const discovery::IdentityRow> rows,
                              std::string_view device_id, std::string_view user_id);
util::Json product_match_body(std::string_view canonical_product_id, std::string_view matched_via);

// The catalogue, in the order of the backend's conversation.
platform::HttpRequest refresh_session_request(const BackendClient& client,
                                              std::string_view refresh_token);
platform::HttpRequest list_devices_request(const BackendClient& client);
platform::HttpRequest list_identities_request(const BackendClient& client);
platform::HttpRequest hardware_evidence_request(const BackendClient& client,
                                                const std::set<EvidencePair>& pairs);
platform::HttpRequest search_catalog_request(const BackendClient& client, std::string_view query,
                                             const std::optional<std::string>& category);
platform::HttpRequest insert_device_request(const BackendClient& client, const util::Json& body);
platform::HttpRequest insert_identities_request(const BackendClient& client,
                                                const util::Json& rows);
platform::HttpRequest match_product_request(const BackendClient& client, std::string_view device_id,
                                            std::string_view canonical_product_id,
                                            std::string_view matched_via);
// Events of the device that may overlap the window [start_ms, end_ms].
platform::HttpRequest overlapping_events_request(const BackendClient& client,
                                                 std::string_view device_id, std::int64_t start_ms,
                                                 std::int64_t end_ms);
// The idempotent upsert of one event body (event_body in backend_event.h).
platform::HttpRequest upsert_event_request(const BackendClient& client, const util::Json& event);

}  // namespace ambertide::account
