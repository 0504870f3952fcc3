// A computer with an account for the account commands' tests: the simulated
// default machine as the device source, application data in a temporary
// folder, and a fake backend on 127.0.0.1 that the commands talk to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/device_sources.h"
#include "app/session_slots.h"
#include "app_data_env.h"
#include "platform/default_machine.h"
#include "platform/machine_description.h"
#include "platform/switchable_machine.h"
#include "support/fake_backend.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ambertide::app::test {

inline constexpr char user_id[] = "u-1";
inline constexpr char token[] = "tok-1";
inline constexpr char api_key[] = "test-publishable-key";

inline platform::MachineDescription default_machine() {
  auto description = platform::parse_machine_description(platform::default_machine_description());
  EXPECT_TRUE(description) << description.error();
  return description ? *description : platform::MachineDescription{};
}

inline DeviceSources described_sources(const platform::SwitchableMachine& machine) {
  auto load = machine.loader();
  return {[load] { return platform::make_machine_device_tree(load); },
          [load] { return platform::make_machine_display_config(load); }};
}

inline LiveSession session_with(std::string access_token) {
  return {std::move(access_token), "refresh-1", user_id, "ada@example.com"};
}

// The stateful backend's account of user u-1 (token tok-1), with nothing in it yet.
inline ambertide::test::BackendTables empty_account() {
  ambertide::test::BackendTables tables;
  tables.add_user(user_id, "ada@example.com", token, "refresh-1");
  return tables;
}

class AccountFixture : public ::testing::Test {
 protected:
  // Scripted backend without tables, stateful with them.
  explicit AccountFixture(std::optional<ambertide::test::BackendTables> tables = std::nullopt)
      : backend_(tables ? std::make_unique<ambertide::test::FakeBackend>(std::move(*tables))
                        : std::make_unique<ambertide::test::FakeBackend>()) {}

  void SetUp() override {
    use_app_data(env, dir);
    ASSERT_TRUE(backend().listening()) << backend().error();
  }

  ambertide::test::FakeBackend& backend() { return *backend_; }
  account::ServiceConfig config() const { return {backend_->base_url(), api_key, ""}; }
  void sign_in(std::string access_token = token) {
    ASSERT_TRUE(set_session(state, session_with(std::move(access_token))));
  }
  // The machine as a scan salted with the user's id lists it.
  std::vector<discovery::LocalDevice> local_devices(std::string_view salt = user_id) {
    auto devices = run_local_scan(sources, salt);
    EXPECT_TRUE(devices) << devices.error();
    return devices ? *devices : std::vector<discovery::LocalDevice>{};
  }
  const discovery::LocalDevice& local_device(std::string_view key) {
    devices_ = local_devices();
    for (const auto& device : devices_)
      if (device.key == key) return device;
    ADD_FAILURE() << "no local device " << key;
    static const discovery::LocalDevice none;
    return none;
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  platform::SwitchableMachine machine{default_machine()};
  DeviceSources sources = described_sources(machine);
  AppState state;

 private:
  std::unique_ptr<ambertide::test::FakeBackend> backend_;
  std::vector<discovery::LocalDevice> devices_;
};

}  // namespace ambertide::app::test
