// Adding a present device to the account: which requests go out, in which
// order, with which bodies, and what the kept scan list shows afterwards.
#include "app/add_device.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "discovery/identity.h"

namespace ambertide::app {
namespace {

using ambertide::test::BackendTables;
using ambertide::test::CannedAnswer;
using ambertide::test::RecordedRequest;
using discovery::DeviceAddState;
using discovery::ScannedDevice;

// The receiver's key in VID:PID form with uppercase hex digits, as the scan of the default machine
// lists it.
constexpr char receiver[] = "046D:C52B";
// The reported_strings value expected for the receiver; its JSON text is stored as a plain string.
constexpr char receiver_details[] = R"({"manufacturer":"Logitech","product":"USB Receiver"})";
// The identity lookup asks only for the columns needed to match rows to a device.
constexpr char identities_target[] =
    "/rest/v1/device_identities?select=user_device_id,id_type,value_hash,value_plain";
// The insert asks for the new row back, so its id can be used by the identity rows and the patch.
constexpr char insert_target[] =
    "/rest/v1/user_devices?select=id,nickname,category,status,canonical_product_id";

// An absent product, matchedVia or link argument.
const std::optional<std::string> none;

// Reduces each request to "METHOD target", so a test can compare the order of requests in one
// check.
std::vector<std::string> sent(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& request : requests) out.push_back(request.method + " " + request.target);
  return out;
}

// SetUp seeds the kept scan list with this entry, so tests can see how adding updates its state
// and linked id.
ScannedDevice kept_entry(std::string key) {
  ScannedDevice device;
  device.key = std::move(key);
  device.state = DeviceAddState::not_added;
  return device;
}

// Builds a backend identity row; an absent hash or plain value becomes JSON null.
util::Json identity(std::string device_id, std::string kind, std::optional<std::string> hash,
                    std::optional<std::string> plain) {
  return {{"user_device_id", std::move(device_id)},
          {"user_id", test::user_id},
          {"id_type", std::move(kind)},
          {"value_hash", hash ? util::Json(*hash) : util::Json(nullptr)},
          {"value_plain", plain ? util::Json(*plain) : util::Json(nullptr)}};
}

// Uses the stateful backend with an empty account for u-1, signed in, with the kept scan list
// holding only the receiver.
class AddDevice : public test::AccountFixture {
 protected:
  AddDevice() : AccountFixture(test::empty_account()) {}
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in();
    ASSERT_TRUE(state.scanned_devices.with([](auto& list) { list = {kept_entry(receiver)}; }));
  }

  // The link argument defaults to absent, so most tests go through the lookup step.
  util::Result<std::string> add(std::string_view key, std::optional<std::string> product,
                                std::optional<std::string> via,
                                std::optional<std::string> link = std::nullopt) {
    return add_device_to_account(state, config(), sources, key, product, via, link);
  }
  // The list holds a single entry; value() unwraps the result that with() returns.
  ScannedDevice kept() {
    return state.scanned_devices.with([](auto& list) { return list.front(); }).value();
  }
  // Replaces the backend's identity rows directly, without any request being recorded.
  void set_identities(util::Json rows) {
    backend().with_tables([&](BackendTables& tables) { tables.device_identities = rows; });
  }
};

// The wrapped device tree source counts its calls; signed out, the add must fail with SIGNED_OUT
// before scanning and before sending anything.
TEST_F(AddDevice, SignedOutAnswersBeforeScanning) {
  ASSERT_TRUE(set_session(state, std::nullopt));
  int scans = 0;
  DeviceSources counted = sources;
  counted.device_tree = [&, make = sources.device_tree] {
    ++scans;
    return make();
  };
  EXPECT_EQ(add_device_to_account(state, config(), counted, receiver, none, none, none).error(),
            "SIGNED_OUT");
  EXPECT_EQ(scans, 0);
  EXPECT_TRUE(backend().requests().empty());
}

TEST_F(AddDevice, AKeyNoLongerPresentSendsNothing) {
  EXPECT_EQ(add("046D:FFFF", "p-1", "user_selected").error(), device_gone_error);
  // Keys are compared exactly, so lowercase hex digits find no present device.
  EXPECT_EQ(add("046d:c52b", none, none).error(), device_gone_error);  // keys match exactly
  EXPECT_TRUE(backend().requests().empty());
  // A failed add leaves the kept entry untouched.
  EXPECT_EQ(kept(), kept_entry(receiver));
}

// Only a row whose value_hash holds one of the unit's instance hashes links. device-8 is a model
// identity and device-6 has the hash in value_plain, so neither links; device-7 comes before
// device-9 in the answer, so it wins. Linking sends only the lookup, so no product is recorded and
// the entry needs a product.
TEST_F(AddDevice, AHashedUnitIdentityLinksWithoutAnInsert) {
  const auto device = local_device(receiver);
  set_identities(util::Json::array({
      identity("device-8", "usb_vid_pid", std::nullopt, receiver),
      identity("device-6", "serial", std::nullopt, device.instance_hashes[1]),
      identity("device-7", "windows_instance_id", device.instance_hashes[1], std::nullopt),
      identity("device-9", "serial", device.instance_hashes[0], std::nullopt),
  }));
  const auto added = add(receiver, "p-1", "user_selected");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, "device-7");  // the first hashed row in answer order
  EXPECT_EQ(sent(backend().requests()),
            std::vector<std::string>{std::string("GET ") + identities_target});
  EXPECT_EQ(kept().state, DeviceAddState::added_needs_product);
  EXPECT_EQ(kept().linked_device_id, "device-7");
}

// Rows that match only the receiver's model values never link, so the add goes on to insert a new
// device and post its identities.
TEST_F(AddDevice, ModelIdentitiesNeverLink) {
  set_identities(util::Json::array({
      identity("device-8", "usb_vid_pid", std::nullopt, receiver),
      identity("device-9", "pnp_hardware_id", std::nullopt, receiver),
      identity("device-5", "reported_strings", std::nullopt, receiver_details),
  }));
  const auto added = add(receiver, none, none);
  ASSERT_TRUE(added) << added.error();
  // The id the backend gave the inserted row; no patch follows because neither product argument
  // was given.
  EXPECT_EQ(*added, "device-1");
  EXPECT_EQ(sent(backend().requests()),
            (std::vector<std::string>{std::string("GET ") + identities_target,
                                      std::string("POST ") + insert_target,
                                      "POST /rest/v1/device_identities"}));
}

// The full path for a new unit: lookup, insert, identity rows, then a patch naming the product.
TEST_F(AddDevice, ANewDeviceCarriesItsIdentitiesAndProduct) {
  const auto device = local_device(receiver);
  const auto added = add(receiver, "p-1", "user_selected");
  ASSERT_TRUE(added) << added.error();
  const auto requests = backend().requests();
  ASSERT_EQ(sent(requests), (std::vector<std::string>{
                                std::string("GET ") + identities_target,
                                std::string("POST ") + insert_target,
                                "POST /rest/v1/device_identities",
                                "PATCH /rest/v1/user_devices?id=eq." + *added,
                            }));
  // The insert asks for the new row back, since its id is needed by the steps that follow.
  EXPECT_EQ(requests[1].header("Prefer"), "return=representation");
  // Keys are written in sorted order; the category, connection type and nickname come from the
  // scan of the default machine.
  EXPECT_EQ(requests[1].body,
            R"({"canonical_product_id":"p-1","category":"mouse","connection_type":"usb",)"
            R"("matched_via":"user_selected","nickname":"USB Receiver","user_id":"u-1"})");

  EXPECT_EQ(requests[2].header("Prefer"), "return=minimal");
  // Model rows come first, with a plain value and no hash, followed by one windows_instance_id row
  // per instance hash, with a hash and no plain value.
  auto expected_rows = util::Json::array({
      {{"id_type", "usb_vid_pid"},
       {"user_device_id", *added},
       {"user_id", "u-1"},
       {"value_hash", nullptr},
       {"value_plain", receiver}},
      {{"id_type", "reported_strings"},
       {"user_device_id", *added},
       {"user_id", "u-1"},
       {"value_hash", nullptr},
       {"value_plain", receiver_details}},
  });
  for (const auto& hash : device.instance_hashes) {
    expected_rows.push_back({{"id_type", "windows_instance_id"},
                             {"user_device_id", *added},
                             {"user_id", "u-1"},
                             {"value_hash", hash},
                             {"value_plain", nullptr}});
  }
  EXPECT_EQ(requests[2].body, util::dump_json(expected_rows));

  // The patch repeats the product and matchedVia that the insert already carried.
  EXPECT_EQ(requests[3].header("Prefer"), "return=minimal");
  EXPECT_EQ(requests[3].body, R"({"canonical_product_id":"p-1","matched_via":"user_selected"})");
  EXPECT_EQ(kept().state, DeviceAddState::added_matched);
  EXPECT_EQ(kept().linked_device_id, *added);

  // The account now holds the unit: adding it again links without an insert.
  EXPECT_EQ(add(receiver, none, none), *added);
  EXPECT_EQ(backend().requests().size(), 5u);
}

// The patch is sent only when both product and matchedVia are given; otherwise the insert still
// carries whichever was given (null for the other) and the add sends exactly 3 requests. The entry
// counts as matched only when a product was given.
TEST_F(AddDevice, ThePatchNeedsBothProductArguments) {
  struct Case {
    const char* name;
    std::optional<std::string> product;
    std::optional<std::string> via;
    const char* insert_product;
    const char* insert_via;
    DeviceAddState state;
  };
  const Case cases[] = {
      {"product without matchedVia", "p-1", none, R"("p-1")", "null",
       DeviceAddState::added_matched},
      {"matchedVia without product", none, "auto_authoritative", "null", R"("auto_authoritative")",
       DeviceAddState::added_needs_product},
      {"neither", none, none, "null", "null", DeviceAddState::added_needs_product},
  };
  for (const auto& c : cases) {
    // Emptying the identity rows keeps this pass from linking to the device inserted by the
    // previous pass.
    set_identities(util::Json::array());  // a fresh account each time
    const std::size_t first = backend().requests().size();
    const auto added = add(receiver, c.product, c.via);
    ASSERT_TRUE(added) << c.name << ": " << added.error();
    const auto requests = backend().requests();
    ASSERT_EQ(requests.size(), first + 3) << c.name;
    EXPECT_EQ(requests[first + 1].body,
              std::string(R"({"canonical_product_id":)") + c.insert_product +
                  R"(,"category":"mouse","connection_type":"usb","matched_via":)" + c.insert_via +
                  R"(,"nickname":"USB Receiver","user_id":"u-1"})")
        << c.name;
    EXPECT_EQ(requests[first + 2].target, "/rest/v1/device_identities") << c.name;
    EXPECT_EQ(kept().state, c.state) << c.name;
  }
}

// A link id skips the lookup and the insert: identity rows are posted under that id, then the
// patch names it in the URL with a space as +, & as %26 and = as %3D, so the id cannot add a
// second filter.
TEST_F(AddDevice, ALinkByIdSkipsLookupAndInsertAndIsEncodedInTheUrl) {
  const std::string link = "dev 1&id=neq.x";
  const auto added = add(receiver, "p-1", "user_confirmed_suggestion", link);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, link);
  const auto requests = backend().requests();
  ASSERT_EQ(sent(requests), (std::vector<std::string>{
                                "POST /rest/v1/device_identities",
                                "PATCH /rest/v1/user_devices?id=eq.dev+1%26id%3Dneq.x",
                            }));
  const auto rows = util::Json::parse(requests[0].body);
  for (const auto& row : rows) EXPECT_EQ(row["user_device_id"], link);
  EXPECT_EQ(kept().state, DeviceAddState::added_matched);
  EXPECT_EQ(kept().linked_device_id, link);

  // Linking with matchedVia but no product posts identity rows only, with no patch, and leaves the
  // entry needing a product.
  EXPECT_EQ(add(receiver, none, "user_selected", "device-3"), "device-3");
  EXPECT_EQ(sent(backend().requests()).back(), "POST /rest/v1/device_identities");
  EXPECT_EQ(kept().state, DeviceAddState::added_needs_product);
}

// Uses the scripted backend: each request gets the next canned answer in the order they were
// scripted.
class AddDeviceFailure : public test::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in();
  }
};

// Each case scripts answers up to the step that fails, and the request count shows the add stops
// right there. A 401 at any step gives SESSION_EXPIRED and clears the session; other failures keep
// it. Signing in again at the start of each case restores a session that an earlier case cleared.
TEST_F(AddDeviceFailure, EachStepsErrorIsReturnedAndARefusedTokenSignsOut) {
  // A one-row insert answer, used by the cases that fail after the insert.
  const auto inserted = CannedAnswer::json(201, R"([{"id":"device-4","nickname":null,)"
                                                R"("category":"mouse","status":"active",)"
                                                R"("canonical_product_id":null}])");
  struct Case {
    const char* name;
    std::vector<CannedAnswer> answers;
    std::string error;
    bool signed_in_after;
  };
  const Case cases[] = {
      {"identity lookup refused", {CannedAnswer::json(401, "{}")}, "SESSION_EXPIRED", false},
      {"identity lookup failed",
       {CannedAnswer::json(503, "down")},
       "Ambertide rejected the request while loading device identities (503 Service "
       "Unavailable): down",
       true},
      {"insert answered nothing",
       {CannedAnswer::json(200, "[]"), CannedAnswer::json(201, "[]")},
       new_device_missing_error,
       true},
      {"insert refused",
       {CannedAnswer::json(200, "[]"), CannedAnswer::json(401, "{}")},
       "SESSION_EXPIRED",
       false},
      {"identity rows rejected",
       {CannedAnswer::json(200, "[]"), inserted, CannedAnswer::json(409, "duplicate key")},
       "Ambertide rejected the device details (409 Conflict): duplicate key",
       true},
      {"identity rows cut short",
       {CannedAnswer::json(200, "[]"), inserted, CannedAnswer::truncated(422, "bad", 50)},
       "Ambertide rejected the device details (422 Unprocessable Entity): ",
       true},
      {"product match rejected",
       {CannedAnswer::json(200, "[]"), inserted, CannedAnswer::json(201, ""),
        CannedAnswer::json(500, "boom")},
       "Ambertide rejected the product match (500 Internal Server Error)",
       true},
      {"product match refused",
       {CannedAnswer::json(200, "[]"), inserted, CannedAnswer::json(201, ""),
        CannedAnswer::json(401, "{}")},
       "SESSION_EXPIRED",
       false},
  };
  for (const auto& c : cases) {
    sign_in();
    const std::size_t first = backend().requests().size();
    for (const auto& answer : c.answers) backend().script(answer);
    EXPECT_EQ(add_device_to_account(state, config(), sources, receiver, "p-1", "user_selected",
                                    std::nullopt)
                  .error(),
              c.error)
        << c.name;
    EXPECT_EQ(backend().requests().size(), first + c.answers.size()) << c.name;
    EXPECT_EQ(current_session(state).has_value(), c.signed_in_after) << c.name;
  }
}

// A USB node with no names still gets added: the nickname is sent as null, and the
// reported_strings row holds both names as null inside its JSON text. With no product arguments
// there is no patch, leaving the lookup, the insert and the identity rows.
TEST(AddDeviceNames, ADeviceWithoutNamesReportsNulls) {
  // A USB device of an unknown maker that reports no names.
  platform::MachineDescription machine;
  machine.nodes.push_back({.instance_id = "USB\\VID_F0F0&PID_0001\\1", .class_name = "USB"});
  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  test::use_app_data(env, dir);
  ambertide::test::FakeBackend backend(test::empty_account());
  platform::SwitchableMachine described(machine);
  AppState state;
  ASSERT_TRUE(set_session(state, test::session_with(test::token)));

  // The third configuration field is left empty, as in the fixture's config().
  const auto added =
      add_device_to_account(state, {backend.base_url(), test::api_key, ""},
                            test::described_sources(described), "F0F0:0001", none, none, none);
  ASSERT_TRUE(added) << added.error();
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find(R"("nickname":null)"), std::string::npos) << requests[1].body;
  const auto rows = util::Json::parse(requests[2].body);
  EXPECT_EQ(rows[1]["id_type"], "reported_strings");
  EXPECT_EQ(rows[1]["value_plain"], R"({"manufacturer":null,"product":null})");
}

}  // namespace
}  // namespace ambertide::app
