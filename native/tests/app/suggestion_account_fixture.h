// A signed-in account against the stateful fake backend on 127.0.0.1, with
// the database in a temporary APPDATA, for the suggestion commands and the
// upload runs. The device inventory load is a small stand-in: the computer's
// devices are `local_keys`, and a key counts as added when the account holds
// a device whose nickname is that key.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "account/backend_client.h"
#include "account/backend_requests.h"
#include "account/service_config.h"
#include "app/app_state.h"
#include "app/inventory_load.h"
#include "app/paths.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"
#include "app/store_access.h"
#include "app_data_env.h"
#include "suggest/candidate_store.h"
#include "support/fake_backend.h"
#include "support/recording_app_handle.h"

namespace ambertide::app::test {

inline constexpr std::int64_t march_first_10h = 1709287200000;  // 2024-03-01T10:00:00.000Z
inline constexpr std::int64_t minute_ms = 60'000;
inline constexpr char mouse_key[] = "046D:C52B";
inline constexpr char webcam_key[] = "046D:0825";

// The error text of a result, or "" when it succeeded.
template <typename T>
std::string error_of(const util::Result<T>& result) {
  return result ? std::string() : result.error();
}

inline ambertide::test::BackendTables account_tables() {
  ambertide::test::BackendTables tables;
  tables.add_user("u-1", "ada@example.com", "tok-1", "refresh-1");
  tables.user_devices.push_back(
      {{"id", "device-mouse"}, {"user_id", "u-1"}, {"nickname", mouse_key}, {"status", "active"}});
  return tables;
}

inline LiveSession ada_session(std::string access_token = "tok-1") {
  return {std::move(access_token), "refresh-1", "u-1", "ada@example.com"};
}

class SuggestionAccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    use_app_data(env, dir);
    ASSERT_TRUE(backend.listening()) << backend.error();
  }

  void sign_in(std::string access_token = "tok-1") {
    ASSERT_TRUE(set_session(state, ada_session(std::move(access_token))));
  }

  // A ready suggestion of the key with its detected span; returns its id.
  std::int64_t add_suggestion(std::string key, std::int64_t window_start, std::int64_t window_end,
                              std::int64_t suggested_seconds = 720) {
    suggest::DetectedCandidate detection;
    detection.device_key = std::move(key);
    detection.device_name = "Test device";
    detection.device_category = "mouse";
    detection.window_start = window_start;
    detection.window_end = window_end;
    detection.suggested_seconds = suggested_seconds;
    detection.suggested_category = "peripheral";
    detection.counts.disconnects = 3;
    detection.counts.connects = 3;
    detection.counts.cycles = 3;
    detection.signal_ids = {next_signal_id++};
    auto store = open_observation_store();
    EXPECT_TRUE(store) << store.error();
    auto stored = suggest::store_candidate(*store, detection, window_end);
    EXPECT_TRUE(stored) << stored.error();
    return stored->id;
  }

  // Confirmed earlier, not yet uploaded: what a signed-out confirmation leaves.
  void confirm_locally(std::int64_t id, std::string event_id, std::int64_t resolved_at) {
    auto store = open_observation_store();
    ASSERT_TRUE(store) << store.error();
    suggest::CandidateUpdate update;
    update.event_id = std::move(event_id);
    auto changed =
        suggest::update_candidate(*store, id, suggest::open_statuses,
                                  suggest::CandidateStatus::confirmed, resolved_at, update);
    ASSERT_TRUE(changed && *changed);
  }

  // A ready suggestion confirmed locally, in one step.
  std::int64_t waiting_suggestion(std::string key, std::int64_t window_end, std::string event_id) {
    const auto id = add_suggestion(std::move(key), window_end - 12 * minute_ms, window_end);
    confirm_locally(id, std::move(event_id), window_end + minute_ms);
    return id;
  }

  suggest::Candidate stored(std::int64_t id) {
    auto store = open_observation_store();
    EXPECT_TRUE(store) << store.error();
    auto candidate = load_candidate(*store, id);
    EXPECT_TRUE(candidate) << candidate.error();
    return candidate.value_or(suggest::Candidate{});
  }

  std::filesystem::path session_file() { return app_data_file_path("session.bin").value(); }
  void write_session_file() { std::ofstream(session_file(), std::ios::binary) << "sealed"; }

  // The requests of the conversation, as "METHOD path".
  std::vector<std::string> request_lines() const {
    std::vector<std::string> lines;
    for (const auto& r : backend.requests()) lines.push_back(r.method + " " + r.path());
    return lines;
  }

  std::size_t suggestions_changed_events() const {
    std::size_t n = 0;
    for (const auto& e : app.emitted()) n += e.name == "suggestions-changed";
    return n;
  }

  // The stand-in inventory load: the account's devices for the live session.
  util::Result<std::vector<discovery::ScannedDevice>> load_from_backend() {
    ++loads;
    auto session = current_session(state);
    if (!session) return util::fail(session.error());
    account::BackendClient client(config, session->access_token);
    auto remote = client.fetch_rows<account::RemoteDevice>(account::list_devices_request(client),
                                                           account::action::loading_devices);
    if (!remote) {
      forget_session_if_expired(state, remote.error(), session->access_token);
      return util::fail(remote.error());
    }
    if (after_load) after_load();
    std::vector<discovery::ScannedDevice> devices;
    for (const auto& key : local_keys) {
      discovery::ScannedDevice device;
      device.key = key;
      device.hardware_key = key;
      device.category = "mouse";
      device.connection = "usb";
      for (const auto& row : *remote) {
        if (row.nickname != key) continue;
        device.state = discovery::DeviceAddState::added_matched;
        device.linked_device_id = row.id;
        break;
      }
      devices.push_back(std::move(device));
    }
    return devices;
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  ambertide::test::FakeBackend backend{account_tables()};
  AppState state;
  ambertide::test::RecordingAppHandle app;
  account::ServiceConfig config{backend.base_url(), "test-publishable-key",
                                "http://127.0.0.1:9/site"};
  std::vector<std::string> local_keys{mouse_key, webcam_key};
  std::atomic<int> loads{0};
  std::function<void()> after_load;  // runs inside a successful load, before it answers
  InventoryLoad load_inventory = [this] { return load_from_backend(); };
  std::int64_t next_signal_id = 1;
};

}  // namespace ambertide::app::test
