// A refused token signs out only the session that used it.
#include "app/session_expiry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "account/stored_session.h"
#include "account_fixture.h"
#include "app/catalog_search.h"
#include "poison.h"
#include "support/eventually.h"

namespace ambertide::app {
namespace {

using test::session_with;

class SessionExpiry : public test::AccountFixture {
 protected:
  std::filesystem::path session_file() const {
    return dir / "appdata" / "Ambertide" / account::session_file_name;
  }
  void store_session_file() {
    std::filesystem::create_directories(session_file().parent_path());
    std::ofstream(session_file(), std::ios::binary) << "sealed";
  }
  std::optional<LiveSession> live() {
    auto session = current_session(state);
    return session ? std::optional<LiveSession>(*session) : std::nullopt;
  }
};

TEST_F(SessionExpiry, OnlyTheSessionHoldingTheFailedTokenIsForgotten) {
  struct Case {
    const char* name;
    std::optional<std::string> live_token;  // none: signed out already
    std::string error;
    std::string failed_token;
    bool session_kept;
    bool file_kept;
  };
  const Case cases[] = {
      {"expired, same token", "tok-1", "SESSION_EXPIRED", "tok-1", false, false},
      {"expired, a newer session", "tok-2", "SESSION_EXPIRED", "tok-1", true, true},
      // Already forgotten: a sign-in may have just written a new file.
      {"expired, nobody signed in", std::nullopt, "SESSION_EXPIRED", "tok-1", false, true},
      {"another error", "tok-1", "could not reach Ambertide while loading your devices: x", "tok-1",
       true, true},
      {"a text that only holds the code", "tok-1", "SESSION_EXPIRED.", "tok-1", true, true},
      {"lower case", "tok-1", "session_expired", "tok-1", true, true},
  };
  for (const auto& c : cases) {
    std::optional<LiveSession> before;
    if (c.live_token) before = session_with(*c.live_token);
    ASSERT_TRUE(set_session(state, before));
    store_session_file();
    forget_session_if_expired(state, c.error, c.failed_token);
    EXPECT_EQ(live(), c.session_kept ? before : std::nullopt) << c.name;
    EXPECT_EQ(std::filesystem::exists(session_file()), c.file_kept) << c.name;
  }
}

TEST_F(SessionExpiry, APoisonedSlotStillLosesTheStoredFile) {
  store_session_file();
  test::poison(state.session);
  forget_session_if_expired(state, "SESSION_EXPIRED", "tok-1");
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(SessionExpiry, ARequestRefusedAfterANewSignInKeepsTheNewSession) {
  // The refusal comes only once the user has signed in again.
  std::promise<void> signed_in_again;
  auto refused = ambertide::test::CannedAnswer::json(401, R"({"message":"JWT expired"})");
  refused.held_until = signed_in_again.get_future().share();
  backend().script(refused);
  sign_in("tok-old");
  store_session_file();

  util::Result<std::vector<account::ProductSuggestion>> answer;
  std::thread command([&] { answer = suggest_products(state, config(), "mouse", std::nullopt); });
  // Once the request has arrived with the old token, the user signs in again.
  const bool arrived = ambertide::test::eventually([&] { return !backend().requests().empty(); });
  sign_in("tok-new");
  signed_in_again.set_value();  // on a failure too, so that the command ends
  command.join();
  ASSERT_TRUE(arrived) << "the request never reached the backend";

  EXPECT_EQ(answer.error(), "SESSION_EXPIRED");
  EXPECT_EQ(backend().requests()[0].header("Authorization"), "Bearer tok-old");
  EXPECT_EQ(live(), session_with("tok-new"));
  EXPECT_TRUE(std::filesystem::exists(session_file()));
}

}  // namespace
}  // namespace ambertide::app
