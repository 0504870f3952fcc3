// The served sign-in page run by a real browser (headless Chromium): its own
// script reads the URL fragment, posts it to the listener and shows the
// answer. Skipped when no Chromium is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "listener_attempt.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/token_builder.h"

namespace ambertide::account {
namespace {

using namespace std::chrono_literals;
using test::Attempt;

std::optional<std::string> find_chromium() {
  if (const char* chosen = std::getenv("AMBERTIDE_CHROMIUM"); chosen && *chosen) return chosen;
  for (const char* candidate : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// The page's document once its script ran (the browser waits for the fetch
// within the virtual time budget). A browser that hangs gives what it wrote
// within a minute and is killed.
std::string dump_dom(const std::string& chromium, const std::string& url) {
  ambertide::test::TempDir profile;
  const std::string command = "exec '" + chromium +
                              "' --headless --no-sandbox --disable-gpu --no-first-run"
                              " --user-data-dir='" +
                              profile.path().string() +
                              "' --virtual-time-budget=10000 --dump-dom '" + url + "' 2>/dev/null";
  ambertide::test::ChildProcess browser("/bin/sh", {"-c", command});
  std::string out = browser.read_rest();
  (void)browser.wait();
  return out;
}

class SignInPageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = find_chromium();
    if (!found) GTEST_SKIP() << "no Chromium installed (chromium-headless-shell)";
    chromium = *found;
  }
  std::string chromium;
};

TEST_F(SignInPageInBrowser, DeliversTheFragmentAndShowsSuccess) {
  Attempt attempt;
  const std::string token = test::token_for("user-7");
  // Percent-encoded as the web site writes it; a repeated name keeps its last value.
  const std::string url = "http://127.0.0.1:" + std::to_string(attempt.port) +
                          "/connected#state=stale&access_token=" + token +
                          "&refresh_token=r%2Bt%3D1&email=ada%40example.com&state=" + attempt.state;
  const std::string dom = dump_dom(chromium, url);
  ASSERT_TRUE(attempt.finished_within(5s)) << dom;
  auto session = attempt.outcome();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session, (SessionTokens{token, "r+t=1", "user-7", "ada@example.com"}));
  EXPECT_NE(dom.find("<h1 id=\"h\">Connected</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("Ambertide for Windows is connected. You can close this tab."),
            std::string::npos)
      << dom;
}

TEST_F(SignInPageInBrowser, ARefusedDeliveryShowsFailure) {
  Attempt attempt;
  const std::string url = "http://127.0.0.1:" + std::to_string(attempt.port) +
                          "/#state=not-the-state&access_token=" + test::token_for("u") +
                          "&refresh_token=r";
  const std::string dom = dump_dom(chromium, url);
  EXPECT_NE(dom.find("<h1 id=\"h\">Could not connect</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("Return to Ambertide for Windows and try connecting again."),
            std::string::npos)
      << dom;
  ASSERT_TRUE(attempt.finished_within(5s));
  auto outcome = attempt.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "CONNECT_STATE_MISMATCH");
}

TEST_F(SignInPageInBrowser, AnIncompleteFragmentShowsFailureAndTheAttemptGoesOn) {
  Attempt attempt;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(attempt.port) + "/#state=" + attempt.state;
  const std::string dom = dump_dom(chromium, url);
  EXPECT_NE(dom.find("Could not connect"), std::string::npos) << dom;
  EXPECT_FALSE(attempt.finished_within(0ms));
}

}  // namespace
}  // namespace ambertide::account
