// One user's computer against the account: the headless host with fresh data
// folders and the stateful fake backend on 127.0.0.1, whose account holds no
// device yet and whose catalog knows the default machine's webcam.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "account/service_config.h"
#include "headless_host.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "support/token_builder.h"

namespace ambertide::e2e {

inline constexpr char site_url[] = "http://127.0.0.1:9/site";  // only ever "opened"
inline constexpr char email[] = "ada@example.com";
inline constexpr char refresh_token[] = "refresh-1";
// Keys of the default machine's devices (the scan lists them by these).
inline constexpr char webcam_key[] = "046D:085E";
inline constexpr char headset_key[] = "1038:12AD";

inline std::string access_token() {
  return account::test::token_for("u-1");
}

inline test::BackendTables account_with_catalog() {
  test::BackendTables tables;
  tables.api_key = account::built_in_service_config().publishable_key;  // the host's own key
  tables.add_user("u-1", email, access_token(), refresh_token);
  tables.products = util::Json::parse(R"([
    {"id":"p-cam","name":"BRIO","model_number":"960-001105","manufacturer_name":"Logitech","category":"webcam","status":"verified"},
    {"id":"p-rcv","name":"Unifying Receiver","model_number":null,"manufacturer_name":"Logitech","category":"mouse","status":"verified"}])");
  tables.product_hardware_ids = util::Json::parse(R"([
    {"id_type":"usb_vid_pid","value":"046D:085E","product_id":"p-cam","authority":"authoritative"}])");
  return tables;
}

class AccountEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.listening()) << backend.error();
    ASSERT_TRUE(host.started());
  }
  // A clean end: no crash, no sanitizer report.
  void TearDown() override { EXPECT_EQ(host.finish(), 0); }

  // connect_account with the browser played by the test: the opened link
  // carries the listener's port and state, the listener's page is loaded and
  // the tokens are posted to it. Returns the command's answer.
  util::Json sign_in() {
    const auto id = host.send("connect_account");
    const auto opened = host.next_event("opened");
    if (!opened || !opened->is_string()) {
      ADD_FAILURE() << "no URL was opened";
      return nullptr;
    }
    const std::string url = opened->get<std::string>();
    EXPECT_TRUE(url.starts_with(std::string(site_url) + "/connect?port=")) << url;
    const auto link = parse_connect_link(url);
    if (!link) {
      ADD_FAILURE() << "no port and state in " << url;
      return nullptr;
    }
    EXPECT_EQ(link->state.size(), 64u);
    const auto progress = host.next_event("connect-progress");
    EXPECT_EQ(progress.value_or(nullptr).value("phase", ""), "browser_opened");
    EXPECT_EQ(progress.value_or(nullptr).value("url", ""), url);

    const auto delivered = deliver_tokens(*link, access_token(), refresh_token, email);
    EXPECT_EQ(delivered.value_or(delivered.error()), "HTTP/1.1 200 OK connected");
    const auto answer = host.answer(id);
    if (!answer) {
      ADD_FAILURE() << "connect_account: " << answer.error();
      return nullptr;
    }
    const auto connected = host.next_event("connect-progress");
    EXPECT_EQ(connected.value_or(nullptr), (util::Json{{"phase", "connected"}, {"email", email}}));
    return *answer;
  }

  // The device of the scan answer whose key starts so.
  static util::Json device(const util::Json& scan, std::string_view key_start) {
    for (const auto& entry : scan.value("devices", util::Json::array())) {
      if (entry.value("key", "").starts_with(key_start)) return entry;
    }
    ADD_FAILURE() << "the scan lists no " << key_start;
    return util::Json::object();
  }

  util::Json scan() {
    const auto answer = host.call("scan_devices");
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(util::Json::object());
  }

  std::size_t requests_to(std::string_view method, std::string_view path) const {
    std::size_t n = 0;
    for (const auto& request : backend.requests())
      n += request.method == method && request.path() == path;
    return n;
  }

  test::TempDir home;
  test::FakeBackend backend{account_with_catalog()};
  HeadlessHost host{home, backend.base_url(), site_url};
};

}  // namespace ambertide::e2e
