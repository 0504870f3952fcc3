// The stateful fake backend answers the catalogue as the real one would, so
// the account commands can be tested end to end against it.
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include "account/backend_client.h"
#include "account/backend_event.h"
#include "account/backend_requests.h"
#include "support/test_devices.h"

namespace ambertide::account {
namespace {

using test::BackendTables;
using test::CannedAnswer;
using test::FakeBackend;
using test::mouse;

// Times in these tests are epoch milliseconds, the unit overlapping_events_request takes; the
// event saved in the upsert test starts at this instant and ends twelve minutes later.
constexpr std::int64_t march_first_10h = 1709287200000;  // 2024-03-01T10:00:00.000Z
constexpr std::int64_t minute = 60'000;

// Builds the tables every test starts from: two users, each with an access token and a refresh
// token, two catalogue products, three hardware keys and one device owned by u-2. The third
// hardware key names p-9, which is not among the products.
BackendTables seeded() {
  BackendTables tables;
  // The fixture's client sends tok-1, so it acts as u-1. The refresh test renews u-1's session
  // with refresh-1.
  tables.add_user("u-1", "ada@example.com", "tok-1", "refresh-1");
  tables.add_user("u-2", "bob@example.com", "tok-2", "refresh-2");
  // p-2 has a null model number, which the catalogue search expects back as std::nullopt.
  tables.products = util::Json::parse(R"([
    {"id":"p-1","name":"MX Master 3","model_number":"910-005694","manufacturer_name":"Logi","category":"mouse","status":"verified"},
    {"id":"p-2","name":"UltraSharp 27","model_number":null,"manufacturer_name":"Dell","category":"monitor","status":"verified"}])");
  tables.product_hardware_ids = util::Json::parse(R"([
    {"id_type":"usb_vid_pid","value":"046D:C52B","product_id":"p-1","authority":"authoritative"},
    {"id_type":"pnp_hardware_id","value":"MONITOR\\DEL4321","product_id":"p-2","authority":"community"},
    {"id_type":"usb_vid_pid","value":"FFFF:0001","product_id":"p-9","authority":"community"}])");
  // Another user's device is never visible.
  tables.user_devices.push_back({{"id", "device-x"}, {"user_id", "u-2"}, {"status", "active"}});
  return tables;
}

// Google Test builds a fresh fixture for each test, so each test gets its own FakeBackend seeded
// from seeded(), and rows one test writes are never seen by another.
class StatefulFake : public ::testing::Test {
 protected:
  FakeBackend backend{seeded()};
  // The publishable key must be the one the backend expects: the 401 test shows that "other-key"
  // with a valid token still ends in SESSION_EXPIRED.
  BackendClient client{{backend.base_url(), "test-publishable-key", ""}, "tok-1"};
};

TEST_F(StatefulFake, AddsADeviceWithIdentitiesAndAProductThenListsThem) {
  // The insert answers with the created row, so the test takes the device id from the backend's
  // answer. The nickname comes from mouse(), and no product is linked until the patch below.
  const auto inserted = client.fetch_rows<RemoteDevice>(
      insert_device_request(client, device_insert_body("u-1", mouse(), std::nullopt, std::nullopt)),
      action::adding_device);
  ASSERT_TRUE(inserted) << inserted.error();
  ASSERT_EQ(inserted->size(), 1u);
  const std::string id = inserted->front().id;
  EXPECT_EQ(inserted->front().nickname, "MX Master");
  EXPECT_EQ(inserted->front().canonical_product_id, std::nullopt);

  // One plain and one hashed identity. In the listing, a hashed row carries its value in the third
  // field and a plain row in the fourth, and the other field is std::nullopt.
  const std::vector<discovery::IdentityRow> rows = {
      discovery::identity_row_plain("usb_vid_pid", "046D:C52B"),
      discovery::identity_row_hashed("serial", "ab12")};
  ASSERT_TRUE(client.post_identity_rows(
      insert_identities_request(client, identity_rows_body(rows, id, "u-1"))));
  // Matching with "user_selected" sets canonical_product_id to p-1, which the listing below shows.
  ASSERT_TRUE(
      client.patch_product_match(match_product_request(client, id, "p-1", "user_selected")));

  const auto devices =
      client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices);
  ASSERT_TRUE(devices) << devices.error();
  // Only one row comes back although device-x exists, so the listing holds only u-1's devices.
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front(), (RemoteDevice{id, "MX Master", "mouse", "active", "p-1"}));

  const auto identities = client.fetch_rows<RemoteIdentity>(list_identities_request(client),
                                                            action::loading_identities);
  ASSERT_TRUE(identities) << identities.error();
  EXPECT_EQ(*identities,
            (std::vector<RemoteIdentity>{{id, "usb_vid_pid", std::nullopt, "046D:C52B"},
                                         {id, "serial", "ab12", std::nullopt}}));
}

// The client is signed in as u-1 but the rows name u-2. The backend answers 403, and the client
// turns that into a message that begins with the action and the status.
TEST_F(StatefulFake, RowsOfAnotherUserAreRefused) {
  const auto refused = client.post_identity_rows(insert_identities_request(
      client, identity_rows_body(std::vector{discovery::identity_row_plain("usb_vid_pid", "1:2")},
                                 "d", "u-2")));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().starts_with("Ambertide rejected the device details (403 Forbidden): "))
      << refused.error();
}

TEST_F(StatefulFake, HardwareEvidenceEmbedsProductAndMaker) {
  const std::set<EvidencePair> pairs = {{"usb_vid_pid", "046D:C52B"},
                                        {"pnp_hardware_id", "MONITOR\\DEL4321"}};
  // Each answered row embeds its product and that product's manufacturer as nested optional
  // members of HardwareMatchRow.
  const auto rows = client.fetch_rows<HardwareMatchRow>(hardware_evidence_request(client, pairs),
                                                        action::checking_evidence);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(
      (*rows)[0],
      (HardwareMatchRow{"usb_vid_pid", "046D:C52B", "p-1", "authoritative",
                        HardwareMatchProduct{"MX Master 3", HardwareMatchManufacturer{"Logi"}}}));
  EXPECT_EQ((*rows)[1].value, "MONITOR\\DEL4321");
  EXPECT_EQ((*rows)[1].canonical_products->name, "UltraSharp 27");
}

TEST_F(StatefulFake, QuotesAndBackslashesInKeysSurviveTheList) {
  // with_tables edits the live tables, so the key added here is visible to the very next request.
  backend.with_tables([](BackendTables& tables) {
    tables.product_hardware_ids.push_back({{"id_type", "pnp_hardware_id"},
                                           {"value", R"(A"B\C,D)"},
                                           {"product_id", "p-2"},
                                           {"authority", "community"}});
  });
  // The key holds a quote, a backslash and a comma, all characters that have a meaning inside the
  // in.(...) list. "A" matches nothing, so only the stored key should come back.
  const std::set<EvidencePair> pairs = {{"pnp_hardware_id", R"(A"B\C,D)"},
                                        {"pnp_hardware_id", "A"}};
  const auto rows = client.fetch_rows<HardwareMatchRow>(hardware_evidence_request(client, pairs),
                                                        action::checking_evidence);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().value, R"(A"B\C,D)");
  // The set orders "A" before the longer key, and the list follows that order. Each value is
  // wrapped in quotes, with a quote escaped as \" and a backslash as \\.
  EXPECT_EQ(backend.requests().back().query_value("value"), R"(in.("A","A\"B\\C,D"))");
}

TEST_F(StatefulFake, CatalogSearchFiltersByTextAndCategory) {
  // " ULTRA " still finds UltraSharp 27, so the search text is trimmed and matched regardless of
  // letter case. Adding the category "mouse" then leaves the monitor out.
  const auto all = client.fetch_rows<ProductSuggestion>(
      search_catalog_request(client, " ULTRA ", std::nullopt), action::searching_catalog);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front(),
            (ProductSuggestion{"p-2", "UltraSharp 27", std::nullopt, "Dell", "verified"}));
  const auto none = client.fetch_rows<ProductSuggestion>(
      search_catalog_request(client, "ultra", "mouse"), action::searching_catalog);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(StatefulFake, EventUpsertIsIdempotentAndOverlapsAreFound) {
  const ConfirmedEvent event{
      "ev-1",  "dev-1",      "mouse", "2024-03-01T10:00:00.000Z", "2024-03-01T10:12:00.000Z",
      "fixed", std::nullopt, 720};
  // The first upsert answers with the event's id. Upserting the same event again answers with no
  // rows and leaves the table at one row.
  const auto first = client.fetch_rows<IdRow>(
      upsert_event_request(client, event_body("u-1", event)), action::saving_event);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (std::vector<IdRow>{{"ev-1"}}));
  const auto again = client.fetch_rows<IdRow>(
      upsert_event_request(client, event_body("u-1", event)), action::saving_event);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty()) << "a duplicate is left out of the answer";
  EXPECT_EQ(backend.tables().ambertide_events.size(), 1u);

  // On failure the helper records it and returns an empty vector, so the size checks below still
  // run.
  const auto query = [&](std::int64_t start, std::int64_t end) {
    auto rows = client.fetch_rows<RemoteEvent>(
        overlapping_events_request(client, "dev-1", start, end), action::checking_events);
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(std::vector<RemoteEvent>{});
  };
  // Window ends are inclusive: a window that starts exactly at the event's end finds it, one
  // millisecond later finds nothing, and a window that ends exactly at its start finds it.
  EXPECT_EQ(query(march_first_10h + 12 * minute, march_first_10h + 20 * minute).size(),
            1u);  // touches the end
  EXPECT_TRUE(query(march_first_10h + 12 * minute + 1, march_first_10h + 20 * minute).empty());
  EXPECT_EQ(query(march_first_10h - 5 * minute, march_first_10h).size(), 1u);  // touches the start
}

TEST_F(StatefulFake, RefreshRotatesTheTokensOnce) {
  // The first refresh with refresh-1 answers a new session for u-1. A second use of the same
  // refresh token gives SESSION_EXPIRED, so each refresh token works only once.
  const auto answer = client.refresh_answer(refresh_session_request(client, "refresh-1"));
  ASSERT_TRUE(answer) << answer.error();
  const auto json = util::parse_json(*answer);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["user"]["id"], "u-1");
  EXPECT_EQ((*json)["user"]["email"], "ada@example.com");
  const std::string new_token = (*json)["access_token"];

  EXPECT_EQ(client.refresh_answer(refresh_session_request(client, "refresh-1")).error(),
            "SESSION_EXPIRED");

  // A new client holding the returned access token can list devices, so the backend accepts the
  // token it issued.
  BackendClient renewed({backend.base_url(), "test-publishable-key", ""}, new_token);
  EXPECT_TRUE(
      renewed.fetch_rows<RemoteDevice>(list_devices_request(renewed), action::loading_devices));
}

TEST_F(StatefulFake, UnknownTokenWrongKeyAndAChosenRequestAnswer401) {
  BackendClient stranger({backend.base_url(), "test-publishable-key", ""}, "tok-unknown");
  EXPECT_EQ(
      stranger.fetch_rows<RemoteDevice>(list_devices_request(stranger), action::loading_devices)
          .error(),
      "SESSION_EXPIRED");
  BackendClient wrong_key({backend.base_url(), "other-key", ""}, "tok-1");
  EXPECT_EQ(
      wrong_key.fetch_rows<RemoteDevice>(list_devices_request(wrong_key), action::loading_devices)
          .error(),
      "SESSION_EXPIRED");

  // Requests are counted from zero across all clients: 0 is the stranger's, 1 is wrong_key's, 2 is
  // the client's first listing, so index 3 is its second listing. Only that request gets the
  // canned 401, and the calls on either side of it succeed.
  backend.answer_request(3, CannedAnswer::json(401, R"({"message":"JWT expired"})"));
  EXPECT_TRUE(
      client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices));
  EXPECT_EQ(client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices)
                .error(),
            "SESSION_EXPIRED");
  EXPECT_TRUE(
      client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices));

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Request 3 went out with tok-1, the right path and the usual select, so the 401 came from the
  // canned answer and not from a bad request.
  EXPECT_EQ(requests[3].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[3].path(), "/rest/v1/user_devices");
  EXPECT_EQ(requests[3].query_value("select"), "id,nickname,category,status,canonical_product_id");
}

}  // namespace
}  // namespace ambertide::account
