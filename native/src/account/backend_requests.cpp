/*
 * Builds every backend request as a plain value, without sending anything or reading an answer.
 * Small helpers turn optional text into JSON null, attach a serialized body or a Prefer header,
 * and join quoted items into a PostgREST in.(...) list. The body builders return JSON objects or
 * arrays. Each request builder starts from the client's authorized request and adds the Prefer
 * header before the body. The token refresh instead starts from bare headers. The returned
 * HttpRequest goes to a sender that decides when it leaves.
 */
#include "account/backend_requests.h"

#include "store/signal.h"
#include "util/template_text.h"

namespace ambertide::account {
namespace {

// An absent optional becomes an explicit JSON null, so the key is always present in the body and
// its column is written as null rather than left out.
util::Json text_or_null(const std::optional<std::string>& text) {
  return text ? util::Json(*text) : util::Json(nullptr);
}

// Takes the request by value and returns it, so calls chain as with_body(with_prefer(request,
// ...), body) without copies of the caller's request.
platform::HttpRequest with_body(platform::HttpRequest request, const util::Json& body) {
  request.body = util::dump_json(body);
  return request;
}

// Appends rather than replaces, so headers already set by authorized_request stay and Prefer comes
// after them.
platform::HttpRequest with_prefer(platform::HttpRequest request, std::string_view prefer) {
  request.headers.push_back({"Prefer", std::string(prefer)});
  return request;
}

// The items must already be quoted by quote_list_item. For the items "a" and "b" the result is
// in.("a","b"), and an empty list gives in.().
std::string in_list(const std::vector<std::string>& quoted) {
  std::string text = "in.(";
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (i > 0) text.push_back(',');
    text.append(quoted[i]);
  }
  text.push_back(')');
  return text;
}

}  // namespace

// Each character is handled once, so escaping a quote never doubles a backslash added earlier. For
// example, a"b\c becomes "a\"b\\c" with the outer quotes added.
std::string quote_list_item(std::string_view item) {
  std::string out = "\"";
  for (const char c : item) {
    if (c == '\\') {
      out.append("\\\\");
    } else if (c == '"') {
      out.append("\\\"");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Kinds pass through a std::set, so they come out unique and sorted, while keys keep the pair
// order and may repeat. For (pci, K1) and (usb, K1) the query is id_type in.("pci","usb") and
// value in.("K1","K1"). The filter accepts any listed kind with any listed key, so the answer can
// hold combinations not in pairs. match_product checks the kind again.
std::vector<QueryPair> evidence_query_pairs(const std::set<EvidencePair>& pairs) {
  std::set<std::string> kinds;
  std::vector<std::string> values;
  for (const auto& [kind, key] : pairs) {
    kinds.insert(kind);
    values.push_back(quote_list_item(key));
  }
  std::vector<std::string> quoted_kinds;
  for (const auto& kind : kinds) quoted_kinds.push_back(quote_list_item(kind));
  return {
      {"select", std::string(evidence_columns)},
      {"id_type", in_list(quoted_kinds)},
      {"value", in_list(values)},
  };
}

util::Json refresh_body(std::string_view refresh_token) {
  util::Json body = util::Json::object();
  body["refresh_token"] = std::string(refresh_token);
  return body;
}

util::Json search_catalog_body(std::string_view query, const std::optional<std::string>& category) {
  util::Json body = util::Json::object();
  body["q"] = std::string(query);
  body["category_filter"] = text_or_null(category);
  return body;
}

// The device's product_name becomes the nickname, while category and connection are copied as they
// are. A missing product id or match source is sent as null.
util::Json device_insert_body(std::string_view user_id, const discovery::LocalDevice& device,
                              const std::optional<std::string>& canonical_product_id,
                              const std::optional<std::string>& matched_via) {
  util::Json body = util::Json::object();
  body["user_id"] = std::string(user_id);
  body["category"] = device.category;
  body["nickname"] = text_or_null(device.product_name);
  body["connection_type"] = device.connection;
  body["canonical_product_id"] = text_or_null(canonical_product_id);
  body["matched_via"] = text_or_null(matched_via);
  return body;
}

// One array element per identity row, each stamped with the same device and user ids, so a single
// POST inserts them all. An empty span gives an empty array.
util::Json identity_rows_body(std::span<const discovery::IdentityRow> rows,
                              std::string_view device_id, std::string_view user_id) {
  util::Json body = util::Json::array();
  for (const auto& row : rows) {
    util::Json item = util::Json::object();
    item["user_device_id"] = std::string(device_id);
    item["user_id"] = std::string(user_id);
    item["id_type"] = row.id_type;
    item["value_plain"] = text_or_null(row.value_plain);
    item["value_hash"] = text_or_null(row.value_hash);
    body.push_back(std::move(item));
  }
  return body;
}

util::Json product_match_body(std::string_view canonical_product_id, std::string_view matched_via) {
  util::Json body = util::Json::object();
  body["canonical_product_id"] = std::string(canonical_product_id);
  body["matched_via"] = std::string(matched_via);
  return body;
}

// Not built from authorized_request: it carries only the API key and a JSON content type, and the
// refresh token travels in the body.
platform::HttpRequest refresh_session_request(const BackendClient& client,
                                              std::string_view refresh_token) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url =
      util::fill_template("{}/auth/v1/token?grant_type=refresh_token", {client.base_url()});
  request.headers = {{"apikey", client.api_key()}, {"content-type", "application/json"}};
  return with_body(std::move(request), refresh_body(refresh_token));
}

platform::HttpRequest list_devices_request(const BackendClient& client) {
  return client.authorized_request(
      "GET", client.rest_url(util::fill_template("user_devices?select={}", {device_columns})));
}

platform::HttpRequest list_identities_request(const BackendClient& client) {
  return client.authorized_request("GET", client.rest_url(util::fill_template(
                                              "device_identities?select={}", {identity_columns})));
}

platform::HttpRequest hardware_evidence_request(const BackendClient& client,
                                                const std::set<EvidencePair>& pairs) {
  return client.authorized_request(
      "GET",
      append_query_pairs(client.rest_url("product_hardware_ids"), evidence_query_pairs(pairs)));
}

// The catalog search is an RPC call, so the query goes in a POST body rather than in the URL.
platform::HttpRequest search_catalog_request(const BackendClient& client, std::string_view query,
                                             const std::optional<std::string>& category) {
  return with_body(client.authorized_request("POST", client.rest_url("rpc/search_catalog")),
                   search_catalog_body(query, category));
}

// return=representation makes the backend answer with the inserted row, limited to device_columns,
// so the new device's id can be read from the answer.
platform::HttpRequest insert_device_request(const BackendClient& client, const util::Json& body) {
  auto request = client.authorized_request(
      "POST", client.rest_url(util::fill_template("user_devices?select={}", {device_columns})));
  return with_body(with_prefer(std::move(request), "return=representation"), body);
}

platform::HttpRequest insert_identities_request(const BackendClient& client,
                                                const util::Json& rows) {
  // return=minimal asks for no rows back, so only the status of the answer tells whether the
  // identities were stored.
  auto request = client.authorized_request("POST", client.rest_url("device_identities"));
  return with_body(with_prefer(std::move(request), "return=minimal"), rows);
}

// Patches only the row whose id equals device_id, setting the product and how it was matched.
platform::HttpRequest match_product_request(const BackendClient& client, std::string_view device_id,
                                            std::string_view canonical_product_id,
                                            std::string_view matched_via) {
  // The id may come from the UI: encoded, so it can only ever be one value.
  auto request = client.authorized_request(
      "PATCH",
      client.rest_url(util::fill_template("user_devices?id=eq.{}", {form_urlencode(device_id)})));
  return with_body(with_prefer(std::move(request), "return=minimal"),
                   product_match_body(canonical_product_id, matched_via));
}

// An event is returned when it is running or paused, whatever its times, or when it started at or
// before end and either ended at or after start or has no end. Both bounds are inclusive. For a
// window from 10:00 to 11:00, an event from 09:30 to 10:15 matches, and one that ended at 09:59
// does not. Note the template order: end fills the first slot, start the second.
platform::HttpRequest overlapping_events_request(const BackendClient& client,
                                                 std::string_view device_id, std::int64_t start_ms,
                                                 std::int64_t end_ms) {
  const std::string start = store::format_utc_ms(start_ms);
  const std::string end = store::format_utc_ms(end_ms);
  return client.authorized_request(
      "GET", append_query_pairs(
                 client.rest_url("ambertide_events"),
                 {
                     {"select", "id,status,started_at,ended_at"},
                     {"user_device_id", util::fill_template("eq.{}", {device_id})},
                     {"or", util::fill_template("(status.in.(running,paused),and(started_at.lte.{},"
                                                "or(ended_at.gte.{},ended_at.is.null)))",
                                                {end, start})},
                 }));
}

// on_conflict=id with ignore-duplicates makes resending an event with an existing id a no-op
// instead of a conflict error. The body is a one-element array. Under PostgreSQL's do-nothing rule
// a duplicate returns no row, so an empty answer means the event was already stored.
platform::HttpRequest upsert_event_request(const BackendClient& client, const util::Json& event) {
  auto request = client.authorized_request(
      "POST", client.rest_url("ambertide_events?on_conflict=id&select=id"));
  util::Json body = util::Json::array();
  body.push_back(event);
  return with_body(
      with_prefer(std::move(request), "resolution=ignore-duplicates,return=representation"), body);
}

}  // namespace ambertide::account
