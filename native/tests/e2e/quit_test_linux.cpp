// Quitting while the account's work still waits: on a backend that took the
// request and never answers, or on a browser that holds the sign-in listener in
// the middle of a request. The host ends within moments of quit_app, with exit
// code 0 and the observer's clean stop as the newest signal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "account_fixture.h"
#include "store/observation_store.h"
#include "support/stored_signals.h"

namespace ambertide::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far less than what the stuck work would take by itself (a request's 60 s
// time-out, a browser that never finishes its request), and still generous
// for a loaded machine.
constexpr auto quit_limit = 20s;

class QuitWhileWaiting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.listening()) << backend.error();
    // Observation on, so the quit has a clean stop to store.
    std::filesystem::create_directories(store_path().parent_path());
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
    host.emplace(home, backend.base_url(), site_url);
    ASSERT_TRUE(host->started());
  }

  std::filesystem::path store_path() const {
    return home / "appdata" / "Ambertide" / "observations.sqlite";
  }

  // The link of a sign-in that now waits for the browser.
  std::optional<ConnectLink> start_sign_in() {
    connecting = host->send("connect_account");
    const auto opened = host->next_event("opened");
    if (!opened || !opened->is_string()) return std::nullopt;
    return parse_connect_link(opened->get<std::string>());
  }

  // quit_app, then how long the host took to end after its answer.
  std::chrono::milliseconds quit() {
    const auto answer = host->call("quit_app");
    EXPECT_TRUE(answer) << answer.error();
    const auto answered = Clock::now();
    exit_code = host->finish();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answered);
  }

  test::TempDir home;
  test::FakeBackend backend;  // scripted: only what a test scripts
  std::optional<HeadlessHost> host;
  std::int64_t connecting = 0;  // the connect_account request
  std::optional<int> exit_code;
};

TEST_F(QuitWhileWaiting, ABackendThatNeverAnswersDoesNotHoldTheQuit) {
  for (int i = 0; i < 4; ++i) backend.script(test::CannedAnswer::silent());
  const auto link = start_sign_in();
  ASSERT_TRUE(link);
  const auto delivered = deliver_tokens(*link, access_token(), refresh_token, email);
  EXPECT_EQ(delivered.value_or(delivered.error()), "HTTP/1.1 200 OK connected");
  const auto connected = host->answer(connecting);
  ASSERT_TRUE(connected) << connected.error();

  (void)host->send("scan_devices");
  const auto deadline = Clock::now() + generous;
  while (backend.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(backend.requests().empty()) << "the scan never asked the backend";

  EXPECT_LT(quit(), quit_limit) << "the quit waited for the backend";
  EXPECT_EQ(exit_code, 0);
  test::expect_clean_stop_last(store_path());
}

TEST_F(QuitWhileWaiting, ABrowserHoldingTheSignInListenerDoesNotHoldTheQuit) {
  const auto link = start_sign_in();
  ASSERT_TRUE(link);
  // A browser that sends its request a byte at a time and never finishes it:
  // each byte renews the listener's read time-out, so only the program's own
  // limit on the exit ends the wait.
  const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(link->port);
  ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string_view line = "GET /slowly-arriving-path HTTP/1.1";
    for (std::size_t i = 0; !stop && i < 60; ++i) {
      (void)::send(peer, &line[i % line.size()], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(500ms);
    }
  });

  const auto took = quit();
  stop = true;
  trickle.join();
  ::close(peer);
  EXPECT_LT(took, quit_limit) << "the quit waited for the sign-in listener";
  EXPECT_EQ(exit_code, 0);
  test::expect_clean_stop_last(store_path());
}

}  // namespace
}  // namespace ambertide::e2e
