// The device scan against the account: add states, suggestions from hardware
// evidence, and what a failure of each request does.
#include "app/scan_devices.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "app/device_inventory_load.h"
#include "app/ignored_devices.h"
#include "discovery/identity.h"

namespace ambertide::app {
namespace {

using ambertide::test::BackendTables;
using ambertide::test::CannedAnswer;
using discovery::DeviceAddState;
using discovery::ProductMatch;
using discovery::ScannedDevice;

// Hardware keys of local devices from the fixture's sources, used to pick entries out of a scan.
constexpr char webcam[] = "046D:085E";
constexpr char receiver[] = "046D:C52B";
constexpr char headset[] = "1038:12AD";
constexpr char dell_model[] = "MONITOR\\DEL41A8";

// The first two requests of a signed-in scan: the account's devices, then their identities.
constexpr char devices_target[] =
    "/rest/v1/user_devices?select=id,nickname,category,status,canonical_product_id";
constexpr char identities_target[] =
    "/rest/v1/device_identities?select=user_device_id,id_type,value_hash,value_plain";

// Turns each recorded request into "METHOD target" so the whole request sequence can be compared
// at once.
std::vector<std::string> targets(const std::vector<ambertide::test::RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& request : requests) out.push_back(request.method + " " + request.target);
  return out;
}

// Returns the first device whose key starts with key_start. On a miss it records a failure and
// falls back to the first device so the test can go on.
const ScannedDevice& entry(const ScanResult& result, std::string_view key_start) {
  for (const auto& device : result.devices)
    if (device.key.starts_with(key_start)) return device;
  ADD_FAILURE() << "no entry " << key_start;
  return result.devices.front();
}

// A device whose only content is the key "kept"; it shows whether a scan replaced the stored list.
ScannedDevice sentinel() {
  ScannedDevice device;
  device.key = "kept";
  return device;
}

class ScanSignedOut : public test::AccountFixture {};

// When signed out, the scan gives every local device with no requests and no suggestions. The
// ignored headset is marked ignored and the rest not_added.
TEST_F(ScanSignedOut, ScansLocallyWithoutRequestsAndKeepsTheKeptList) {
  ASSERT_TRUE(state.scanned_devices.with([](auto& list) { list = {sentinel()}; }));
  ASSERT_TRUE(set_ignored(headset, true));

  const auto result = scan_devices(state, config(), sources);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->signed_out);
  // The fixture's device sources yield eight devices.
  ASSERT_EQ(result->devices.size(), 8u);
  for (const auto& device : result->devices) {
    EXPECT_EQ(device.state,
              device.key == headset ? DeviceAddState::ignored : DeviceAddState::not_added)
        << device.key;
    EXPECT_EQ(device.suggestion, std::nullopt) << device.key;
  }
  EXPECT_TRUE(backend().requests().empty());
  // A signed-out scan leaves the stored list as it was.
  EXPECT_EQ(state.scanned_devices.with([](auto& list) { return list; }),
            std::vector<ScannedDevice>{sentinel()});
}

// The account holds the receiver as this unit and a webcam of the same model.
BackendTables account_with_receiver(const std::string& receiver_instance_hash) {
  // The receiver is stored with a hashed instance identity and no product. The webcam is a
  // different unit stored by its plain model value.
  BackendTables tables = test::empty_account();
  tables.user_devices = util::Json::parse(R"([
    {"id":"device-1","user_id":"u-1","nickname":"Desk receiver","category":"mouse","status":"active","canonical_product_id":null},
    {"id":"device-2","user_id":"u-1","nickname":"Office cam","category":"webcam","status":"active","canonical_product_id":"p-cam"}])");
  tables.device_identities = util::Json::array();
  tables.device_identities.push_back({{"user_device_id", "device-1"},
                                      {"user_id", "u-1"},
                                      {"id_type", "windows_instance_id"},
                                      {"value_hash", receiver_instance_hash},
                                      {"value_plain", nullptr}});
  // The webcam identity is the plain model value, so the scanned webcam matches by model only and
  // is a possible duplicate.
  tables.device_identities.push_back({{"user_device_id", "device-2"},
                                      {"user_id", "u-1"},
                                      {"id_type", "usb_vid_pid"},
                                      {"value_hash", nullptr},
                                      {"value_plain", webcam}});
  tables.products = util::Json::parse(R"([
    {"id":"p-cam","name":"BRIO","model_number":null,"manufacturer_name":"Logitech","category":"webcam","status":"verified"},
    {"id":"p-mon","name":"UltraSharp 27","model_number":null,"manufacturer_name":"Dell","category":"monitor","status":"verified"},
    {"id":"p-hub","name":"Hub","model_number":null,"manufacturer_name":"Genesys","category":"dock_hub","status":"verified"},
    {"id":"p-rcv","name":"Unifying","model_number":null,"manufacturer_name":"Logitech","category":"mouse","status":"verified"}])");
  tables.product_hardware_ids = util::Json::parse(R"([
    {"id_type":"usb_vid_pid","value":"046D:085E","product_id":"p-cam","authority":"authoritative"},
    {"id_type":"pnp_hardware_id","value":"MONITOR\\DEL41A8","product_id":"p-mon","authority":"community"},
    {"id_type":"usb_vid_pid","value":"05E3:0610","product_id":"p-hub","authority":"authoritative"},
    {"id_type":"usb_vid_pid","value":"05E3:0610","product_id":"p-hub","authority":"authoritative"},
    {"id_type":"usb_vid_pid","value":"046D:C52B","product_id":"p-rcv","authority":"authoritative"}])");
  return tables;
}

// The hash is built from the fixture's user id and the receiver's instance path, so the scan finds
// this stored identity as this unit.
std::string receiver_hash() {
  // The hash the scan of user u-1 gives the receiver's USB node.
  return discovery::hash_identifier(test::user_id, "USB\\VID_046D&PID_C52B\\5&2A3B4C5D&0&1");
}

class ScanSignedIn : public test::AccountFixture {
 protected:
  // The constructor hands these tables to the fixture's backend before any test runs.
  ScanSignedIn() : AccountFixture(account_with_receiver(receiver_hash())) {}
  // Signing in after the base SetUp makes every scan in this fixture an account scan.
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in();
  }
};

TEST_F(ScanSignedIn, GivesAddStatesAndSuggestionsFromOneEvidenceRequest) {
  ASSERT_TRUE(set_ignored(headset, true));
  const auto result = scan_devices(state, config(), sources);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->signed_out);

  // The matching hash with a null product gives added_needs_product, linked to device-1.
  EXPECT_EQ(entry(*result, receiver).state, DeviceAddState::added_needs_product);
  EXPECT_EQ(entry(*result, receiver).linked_device_id, "device-1");
  EXPECT_EQ(entry(*result, webcam).state, DeviceAddState::possible_duplicate);
  EXPECT_EQ(entry(*result, headset).state, DeviceAddState::ignored);
  // Display entries have keys that continue past the model with '#', so the prefix includes it.
  EXPECT_EQ(entry(*result, "MONITOR\\DEL41A8#").state, DeviceAddState::not_added);

  EXPECT_EQ(entry(*result, webcam).suggestion,
            (ProductMatch{"p-cam", "BRIO", "Logitech", "authoritative"}));
  EXPECT_EQ(entry(*result, "MONITOR\\DEL41A8#").suggestion,
            (ProductMatch{"p-mon", "UltraSharp 27", "Dell", "community"}));
  EXPECT_EQ(entry(*result, "05E3:0610").suggestion, std::nullopt);  // two authoritative rows
  EXPECT_EQ(entry(*result, receiver).suggestion, std::nullopt);     // added: not asked
  EXPECT_EQ(entry(*result, headset).suggestion, std::nullopt);      // ignored: not asked

  // Kinds sorted and unique; values in pair order, each pair once, escaped.
  EXPECT_EQ(targets(backend().requests()),
            (std::vector<std::string>{
                std::string("GET ") + devices_target,
                std::string("GET ") + identities_target,
                "GET /rest/v1/product_hardware_ids"
                "?select=id_type%2Cvalue%2Cproduct_id%2Cauthority%2Ccanonical_products%28name%"
                "2Cmanufacturers%28name%29%29"
                "&id_type=in.%28%22pnp_hardware_id%22%2C%22usb_vid_pid%22%29"
                "&value=in.%28%22MONITOR%5C%5CBOE0A81%22%2C%22MONITOR%5C%5CDEL41A8%22%2C%22046D%"
                "3A085E%22%2C%2205E3%3A0610%22%2C%220781%3A5581%22%2C%228087%3A0026%22%29",
            }));
  // Every request, including the evidence lookup, carries the session's bearer token and the api
  // key.
  for (const auto& request : backend().requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("apikey"), test::api_key);
  }

  // The kept list is the scan without suggestions.
  auto kept = result->devices;
  // The list stored in state equals the scan result with every suggestion cleared.
  for (auto& device : kept) device.suggestion.reset();
  EXPECT_EQ(state.scanned_devices.with([](auto& list) { return list; }), kept);
}

// Every device except the already-added receiver is ignored, so nothing is left to look up. Only
// the two account requests are made.
TEST_F(ScanSignedIn, NothingLeftToAddAsksNoEvidence) {
  for (const auto& device : local_devices())
    if (device.key != receiver) {
      ASSERT_TRUE(set_ignored(device.key, true));
    }
  const auto result = scan_devices(state, config(), sources);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->signed_out);
  EXPECT_EQ(backend().requests().size(), 2u);
}

TEST_F(ScanSignedIn, AnExpiredTokenOnTheAccountRowsSignsOut) {
  // refused 0 answers the devices request with 401 and refused 1 answers the identities request.
  // Both give SESSION_EXPIRED and end the session.
  for (std::size_t refused : {0u, 1u}) {
    // Signing in again is needed because the previous round signed out.
    sign_in();
    // Requests are counted from the start of the run, so the index targets this round's first or
    // second request.
    backend().answer_request(backend().requests().size() + refused, CannedAnswer::json(401, "{}"));
    const auto result = scan_devices(state, config(), sources);
    EXPECT_EQ(result.error(), "SESSION_EXPIRED") << refused;
    EXPECT_EQ(current_session(state).error(), "SIGNED_OUT") << refused;
  }
}

class ScanEvidenceFailure : public test::AccountFixture {};

// The evidence request fails in six ways: expired token, server error, closed connection,
// truncated body, an object instead of an array, and a field of the wrong type. Each still gives
// the rows without suggestions and keeps the session.
TEST_F(ScanEvidenceFailure, EveryEvidenceFailureStillAnswersTheRows) {
  const CannedAnswer failures[] = {
      CannedAnswer::json(401, R"({"message":"JWT expired"})"),
      CannedAnswer::json(500, "boom"),
      CannedAnswer::closed(),
      CannedAnswer::truncated(200, "[{\"id_type\":", 400),
      CannedAnswer::json(200, "{}"),
      CannedAnswer::json(200, R"([{"id_type":1}])"),
  };
  sign_in();
  for (const auto& failure : failures) {
    const std::size_t first = backend().requests().size();
    // Both account requests answer with empty arrays, so only the third request, the evidence
    // lookup, fails.
    backend().answer_request(first, CannedAnswer::json(200, "[]"));
    backend().answer_request(first + 1, CannedAnswer::json(200, "[]"));
    backend().answer_request(first + 2, failure);
    const auto result = scan_devices(state, config(), sources);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->signed_out);
    for (const auto& device : result->devices) EXPECT_EQ(device.suggestion, std::nullopt);
    // Exactly three requests per scan, so a failure is not retried.
    EXPECT_EQ(backend().requests().size(), first + 3);
    EXPECT_TRUE(current_session(state)) << "the evidence lookup never signs out";
  }
}

// An unreadable device tree fails the scan with its own text. A display source that throws is
// reported as a failed scan task. Neither case sends any request.
TEST_F(ScanEvidenceFailure, AFailedScanEndsTheLoadBeforeAnyRequest) {
  sign_in();
  DeviceSources broken = sources;
  broken.device_tree = [] {
    return platform::make_machine_device_tree(
        []() -> util::Result<platform::MachineDescription> { return util::fail("unreadable"); });
  };
  const auto failed = scan_devices(state, config(), broken);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("unreadable"), std::string::npos) << failed.error();

  DeviceSources throwing = sources;
  throwing.display_config = []() -> std::unique_ptr<platform::DisplayConfig> {
    throw std::runtime_error("no worker");
  };
  EXPECT_EQ(load_device_inventory(state, config(), throwing).error(),
            "the scan task failed: no worker");
  EXPECT_TRUE(backend().requests().empty());
}

}  // namespace
}  // namespace ambertide::app
