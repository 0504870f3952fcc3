// Every request of the catalogue as it is built and as it arrives: method,
// URL with its exact query text, our headers in order, and the compact body
// with its keys in byte order.
#include "account/backend_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "account/backend_event.h"
#include "support/fake_backend.h"
#include "support/test_devices.h"

namespace ambertide::account {
namespace {

using platform::HttpHeader;
using platform::HttpRequest;
using test::mouse;
using namespace std::chrono_literals;

constexpr std::int64_t march_first_10h = 1709287200000;  // 2024-03-01T10:00:00.000Z

// Every authorized request sends these three headers in this order. The token refresh in case 1
// sends the same set without Authorization.
const std::vector<HttpHeader> authorized = {
    {"apikey", "key-1"}, {"Authorization", "Bearer tok-1"}, {"content-type", "application/json"}};

// Prefer is appended last, so the expected order matches a request that adds it after the shared
// headers.
std::vector<HttpHeader> authorized_and(std::string prefer) {
  auto headers = authorized;
  headers.push_back({"Prefer", std::move(prefer)});
  return headers;
}

// Same shape as the event in the body test, but with outcome fixed. 720 seconds matches the 12
// minutes between start and end.
ConfirmedEvent event() {
  return {"ev-1",  "dev-1",      "mouse", "2024-03-01T10:00:00.000Z", "2024-03-01T10:12:00.000Z",
          "fixed", std::nullopt, 720};
}

// Pairs a request built by the code under test with the method, URL, headers and body it must
// carry. A body of nullopt marks a request sent without one.
struct Expected {
  std::string name;
  HttpRequest request;
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// The catalogue is built from a client because every URL starts at client.base_url(). Both tests
// use the same list: once to inspect the built requests, once to compare what the fake backend
// received.
std::vector<Expected> catalogue(const BackendClient& client) {
  const std::string rest = client.base_url() + "/rest/v1/";
  const std::vector<discovery::IdentityRow> rows = {
      discovery::identity_row_plain("usb_vid_pid", "046D:C52B"),
      discovery::identity_row_hashed("serial", "ab12")};
  // A set orders its pairs, and that order reaches the URL. pnp_hardware_id sorts first. Among the
  // usb_vid_pid values, 04"5 comes before 046D:C52B because a double quote sorts below the digit
  // 6. The value list in case 4 therefore reads MONITOR\DEL4321, then 04"5, then 046D:C52B.
  const std::set<EvidencePair> pairs = {{"usb_vid_pid", "046D:C52B"},
                                        {"pnp_hardware_id", "MONITOR\\DEL4321"},
                                        {"usb_vid_pid", "04\"5"}};
  // Case 9 asks for events that are running or paused at any time. It also asks for events that
  // start no later than the window end and either end no earlier than its start or have no end.
  // Both bounds are inclusive, as in overlap_verdict. In case 8, the page's id is percent-encoded
  // whole, so its ampersand, equals sign and comma stay inside the one eq value.
  return {
      {"1 token refresh",
       refresh_session_request(client, "r-1"),
       "POST",
       client.base_url() + "/auth/v1/token?grant_type=refresh_token",
       {{"apikey", "key-1"}, {"content-type", "application/json"}},
       R"({"refresh_token":"r-1"})"},
      {"2 devices", list_devices_request(client), "GET",
       rest + "user_devices?select=id,nickname,category,status,canonical_product_id", authorized,
       std::nullopt},
      {"3 identities", list_identities_request(client), "GET",
       rest + "device_identities?select=user_device_id,id_type,value_hash,value_plain", authorized,
       std::nullopt},
      {"4 hardware evidence", hardware_evidence_request(client, pairs), "GET",
       rest + "product_hardware_ids"
              "?select=id_type%2Cvalue%2Cproduct_id%2Cauthority%2Ccanonical_products%28name%"
              "2Cmanufacturers%28name%29%29"
              "&id_type=in.%28%22pnp_hardware_id%22%2C%22usb_vid_pid%22%29"
              "&value=in.%28%22MONITOR%5C%5CDEL4321%22%2C%2204%5C%225%22%2C%22046D%3AC52B%22%29",
       authorized, std::nullopt},
      {"5 catalog search", search_catalog_request(client, " mx master ", std::nullopt), "POST",
       rest + "rpc/search_catalog", authorized, R"({"category_filter":null,"q":" mx master "})"},
      {"5 catalog search in a category", search_catalog_request(client, "mx", "mouse"), "POST",
       rest + "rpc/search_catalog", authorized, R"({"category_filter":"mouse","q":"mx"})"},
      {"6 device insert",
       insert_device_request(client,
                             device_insert_body("u-1", mouse(), std::nullopt, std::nullopt)),
       "POST", rest + "user_devices?select=id,nickname,category,status,canonical_product_id",
       authorized_and("return=representation"),
       R"({"canonical_product_id":null,"category":"mouse","connection_type":"usb","matched_via":null,)"
       R"("nickname":"MX Master","user_id":"u-1"})"},
      {"6 device insert with a product",
       insert_device_request(client, device_insert_body("u-1", mouse(), "p-1", "user_selected")),
       "POST", rest + "user_devices?select=id,nickname,category,status,canonical_product_id",
       authorized_and("return=representation"),
       R"({"canonical_product_id":"p-1","category":"mouse","connection_type":"usb","matched_via":"user_selected",)"
       R"("nickname":"MX Master","user_id":"u-1"})"},
      {"7 identity rows",
       insert_identities_request(client, identity_rows_body(rows, "dev-1", "u-1")), "POST",
       rest + "device_identities", authorized_and("return=minimal"),
       R"([{"id_type":"usb_vid_pid","user_device_id":"dev-1","user_id":"u-1","value_hash":null,)"
       R"("value_plain":"046D:C52B"},{"id_type":"serial","user_device_id":"dev-1","user_id":"u-1",)"
       R"("value_hash":"ab12","value_plain":null}])"},
      {"8 product match", match_product_request(client, "dev-1", "p-1", "auto_authoritative"),
       "PATCH", rest + "user_devices?id=eq.dev-1", authorized_and("return=minimal"),
       R"({"canonical_product_id":"p-1","matched_via":"auto_authoritative"})"},
      // An id from the page can never add a filter or a second value.
      {"8 product match, id encoded",
       match_product_request(client, "x&id=neq.0,é", "p-1", "user_selected"), "PATCH",
       rest + "user_devices?id=eq.x%26id%3Dneq.0%2C%C3%A9", authorized_and("return=minimal"),
       R"({"canonical_product_id":"p-1","matched_via":"user_selected"})"},
      {"9 overlapping events",
       overlapping_events_request(client, "dev-1", march_first_10h, march_first_10h + 12 * 60'000),
       "GET",
       rest + "ambertide_events?select=id%2Cstatus%2Cstarted_at%2Cended_at&user_device_id=eq.dev-1"
              "&or=%28status.in.%28running%2Cpaused%29%2Cand%28started_at.lte.2024-03-01T10%3A12%"
              "3A00.000Z%2C"
              "or%28ended_at.gte.2024-03-01T10%3A00%3A00.000Z%2Cended_at.is.null%29%29%29",
       authorized, std::nullopt},
      {"10 event upsert", upsert_event_request(client, event_body("u-1", event())), "POST",
       rest + "ambertide_events?on_conflict=id&select=id",
       authorized_and("resolution=ignore-duplicates,return=representation"),
       R"([{"active_seconds":720,"category":"mouse","description":null,"ended_at":"2024-03-01T10:12:00.000Z",)"
       R"("id":"ev-1","outcome":"fixed","source":"detected_confirmed","started_at":"2024-03-01T10:00:00.000Z",)"
       R"("status":"completed","user_device_id":"dev-1","user_id":"u-1"}])"},
  };
}

// This client has no HTTP transport. It only builds requests, so the test needs no network.
TEST(RequestCatalogue, EveryRequestAsBuilt) {
  const BackendClient client({"https://backend.example/", "key-1", "https://site.example"},
                             "tok-1");
  for (const auto& c : catalogue(client)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url, c.url);
    EXPECT_EQ(c.request.headers, c.headers);
    // The bodies are compared as exact texts, so key order and the lack of spacing are part of
    // what is checked.
    EXPECT_EQ(c.request.body, c.body);
  }
}

// Sends every catalogue request to a local fake backend and compares what arrived with what was
// built. This catches any change made to the URL, headers or body on the way.
TEST(RequestCatalogue, EveryRequestAsItArrives) {
  test::FakeBackend backend;
  ASSERT_TRUE(backend.listening());
  // The empty third config field and the two 60-second durations only need to make fetch_body work
  // against the fake backend.
  BackendClient client({backend.base_url(), "key-1", ""}, "tok-1",
                       platform::make_http_client({60s, 60s}));
  const auto expected = catalogue(client);
  for (const auto& c : expected) {
    // One canned 200 answer is queued before each fetch, so every request gets an answer and the
    // fetch succeeds.
    backend.script(test::CannedAnswer::json(200, "[]"));
    ASSERT_TRUE(client.fetch_body(c.request, "testing")) << c.name;
  }
  const auto requests = backend.requests();
  // The backend records one request per fetch, in sending order, so index i matches catalogue
  // entry i.
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& c = expected[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requests[i].method, c.method);
    // target is the path and query as received. Prefixing the base URL rebuilds the full URL,
    // proving the query text was not re-encoded in transit.
    EXPECT_EQ(backend.base_url() + requests[i].target, c.url);
    // The transport may add headers of its own. Only headers whose names appear in the expected
    // list are kept, in arrival order, so order and values are compared exactly.
    std::vector<HttpHeader> ours;
    for (const auto& header : requests[i].headers) {
      const bool listed = std::ranges::any_of(
          c.headers, [&](const HttpHeader& h) { return h.name == header.name; });
      if (listed) ours.push_back(header);
    }
    EXPECT_EQ(ours, c.headers);
    // A request without a body must arrive with an empty one.
    EXPECT_EQ(requests[i].body, c.body.value_or(""));
  }
}

// quote_list_item wraps a value in double quotes and puts a backslash before each backslash and
// quote. An empty value becomes two quotes.
TEST(RequestCatalogue, EvidenceListsQuoteEscapeAndKeepPairOrder) {
  EXPECT_EQ(quote_list_item("046D:C52B"), R"("046D:C52B")");
  EXPECT_EQ(quote_list_item(R"(a\b)"), R"("a\\b")");
  EXPECT_EQ(quote_list_item(R"(a"b)"), R"("a\"b")");
  EXPECT_EQ(quote_list_item(R"(\")"), R"("\\\"")");
  EXPECT_EQ(quote_list_item(""), R"("")");

  // Kinds once each, sorted; keys once per pair, in pair order, so a key shared
  // by two kinds is listed twice.
  const std::set<EvidencePair> pairs = {
      {"usb_vid_pid", "B"}, {"pnp_hardware_id", "B"}, {"usb_vid_pid", "A"}};
  const auto query = evidence_query_pairs(pairs);
  ASSERT_EQ(query.size(), 3u);
  // select comes first and names the nested product and manufacturer, matching the
  // HardwareMatchRow shape.
  EXPECT_EQ(
      query[0],
      QueryPair("select",
                "id_type,value,product_id,authority,canonical_products(name,manufacturers(name))"));
  EXPECT_EQ(query[1], QueryPair("id_type", R"(in.("pnp_hardware_id","usb_vid_pid"))"));
  EXPECT_EQ(query[2], QueryPair("value", R"(in.("B","A","B"))"));
}

// Letters, digits and *-._ pass through unchanged. A space becomes + and every other byte becomes
// %XX, which is how a literal + is told apart from a space. Decoding reverses this, but leaves a %
// that is not followed by two hex digits as plain text.
TEST(QueryText, FormEncodingAndItsReverse) {
  EXPECT_EQ(form_urlencode("aZ09*-._"), "aZ09*-._");
  EXPECT_EQ(form_urlencode("a b+c&d=e/f?g#h%"), "a+b%2Bc%26d%3De%2Ff%3Fg%23h%25");
  EXPECT_EQ(form_urlencode("\xC3\xA9\x01"), "%C3%A9%01");
  EXPECT_EQ(form_urldecode("a+b%2Bc%26d%3De%2Ff%3Fg%23h%25"), "a b+c&d=e/f?g#h%");
  EXPECT_EQ(form_urldecode("100%"), "100%");
  EXPECT_EQ(form_urldecode("%zz"), "%zz");
  // append_query_pairs starts the query with ? or, if the URL already has one, continues with &.
  // It encodes names and values alike, and an empty list returns the URL unchanged.
  EXPECT_EQ(append_query_pairs("https://b/x", {{"a", "1"}, {"b c", "2 3"}}),
            "https://b/x?a=1&b+c=2+3");
  EXPECT_EQ(append_query_pairs("https://b/x?s=1", {{"a", "("}}), "https://b/x?s=1&a=%28");
  EXPECT_EQ(append_query_pairs("https://b/x", {}), "https://b/x");
}

}  // namespace
}  // namespace ambertide::account
