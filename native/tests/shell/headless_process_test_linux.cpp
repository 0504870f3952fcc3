// The headless host as end-to-end tests meet it: a process driven over its pipes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/observation_store.h"
#include "store/signal_records.h"
#include "support/child_process.h"
#include "support/stored_signals.h"
#include "support/temp_dir.h"

namespace ambertide {
namespace {

// Runs the headless executable with fixed loopback site and backend URLs, which the answers echo
// back. Its data, profile and home folders all sit inside a fresh temporary directory, so each
// test starts from empty state.
class HeadlessProcess : public ::testing::Test {
 protected:
  test::TempDir home;
  test::ChildProcess host{AMBERTIDE_HEADLESS_EXE,
                          {},
                          {{"AMBERTIDE_SITE_URL", "http://127.0.0.1:9/site"},
                           {"AMBERTIDE_BACKEND_URL", "http://127.0.0.1:9/backend"},
                           {"APPDATA", (home / "appdata").string()},
                           {"USERPROFILE", (home / "profile").string()},
                           {"HOME", home.path().string()}}};

  // Returns whatever the very next line is, so an event written before the answer is returned in
  // its place; the open_site check relies on this. "<no answer>" makes a closed output fail the
  // comparison readably.
  std::string ask(const std::string& line) {
    EXPECT_TRUE(host.write_line(line));
    return host.read_line().value_or("<no answer>");
  }

  // The answer to request `id`, passing over the events that come before it.
  std::string answer_to(const std::string& id) {
    // Only answers begin with {"id":; events begin with "event" and are skipped. If the output
    // ends first, the result is "<no answer>".
    const std::string prefix = R"({"id":)" + id + ",";
    while (auto line = host.read_line()) {
      if (line->starts_with(prefix)) return *line;
    }
    return "<no answer>";
  }
};

// Answers are single lines carrying ok or err. open_site writes its opened event before its
// answer. A window close line yields a close-requested event.
TEST_F(HeadlessProcess, SpeaksTheProtocolAndEndsCleanlyAtEndOfInput) {
  ASSERT_TRUE(host.started());
  EXPECT_EQ(ask(R"({"id":1,"cmd":"site_url","args":{}})"),
            R"({"id":1,"ok":"http://127.0.0.1:9/site"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"no_such_command","args":{}})"),
            R"({"id":2,"err":"Command no_such_command not found"})");
  EXPECT_EQ(ask(R"({"id":3,"cmd":"open_site","args":{"path":"/devices"}})"),
            R"({"event":"opened","payload":"http://127.0.0.1:9/site/devices"})");
  EXPECT_EQ(host.read_line(), R"({"id":3,"ok":null})");
  EXPECT_EQ(ask(R"({"window":"close"})"), R"({"event":"close-requested","payload":null})");
  // Closing standard input ends the loop, after which the host must exit with 0 and write nothing
  // more.
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.read_rest(), "");
}

// inner goes at the centre, so nested(2, "1") gives "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// After each case, a plain site_url request shows that the host keeps reading after a refused or
// oversized line.
TEST_F(HeadlessProcess, RefusesDeepAndOversizedRequestsAndAnswersTheNext) {
  ASSERT_TRUE(host.started());
  const std::string deep = nested(100'000);
  const std::string site_url = R"("http://127.0.0.1:9/site")";
  // An id too deep to read is answered with id null. A 1,000,000-character cmd is echoed as 64 x's
  // and "…". 16 MiB of padding alone already exceeds the size limit, so that request is answered
  // with id null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":1,"cmd":"site_url","args":{"a":)" + deep + "}}",
       R"({"id":1,"err":"the request's `args` is nested deeper than 128 levels"})"},
      {R"({"id":2,"cmd":"site_url","args":)" + nested(5'000) + "}",
       R"({"id":2,"err":"the request's `args` is nested deeper than 128 levels"})"},
      {R"({"id":3,"cmd":)" + deep + "}",
       R"({"id":3,"err":"the request's `cmd` is nested deeper than 128 levels"})"},
      {R"({"id":)" + deep + R"(,"cmd":"site_url"})",
       R"({"id":null,"err":"the request's `id` is nested deeper than 128 levels"})"},
      // Arguments as deep as the readers go are still read.
      {R"({"id":4,"cmd":"site_url","args":{"a":)" + nested(126) + "}}",
       R"({"id":4,"ok":)" + site_url + "}"},
      {R"({"id":5,"cmd":")" + std::string(1'000'000, 'x') + R"("})",
       R"({"id":5,"err":"Command )" + std::string(64, 'x') + R"(… not found"})"},
      {R"({"id":6,"cmd":"site_url","args":{"pad":")" + std::string(16u << 20, 'p') + R"("}})",
       R"({"id":null,"err":"the request is larger than 16 MiB"})"},
  };
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(ask(line), answer) << line.substr(0, 80);
    EXPECT_EQ(ask(R"({"id":"next","cmd":"site_url"})"), R"({"id":"next","ok":)" + site_url + "}");
  }
  // A line that is no object at all is only reported on standard error.
  ASSERT_TRUE(host.write_line(deep));
  // The bare deep array writes nothing to standard output, so the next line read is already the
  // answer to "last".
  EXPECT_EQ(ask(R"({"id":"last","cmd":"site_url"})"), R"({"id":"last","ok":)" + site_url + "}");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

// The args hold 50,000 extra keys and "path" appears twice; the command uses the later value,
// /devices.
TEST_F(HeadlessProcess, AnswersARequestWithManyKeysAndTheNext) {
  ASSERT_TRUE(host.started());
  // About 1 MB of arguments no command reads, between two values of the one
  // it does: the last of them is the one read.
  std::string args = R"({"path":"/first")";
  // Each pass appends a pair such as ,"arg0":0.
  for (int i = 0; i < 50'000; ++i) args += ",\"arg" + std::to_string(i) + "\":" + std::to_string(i);
  args += R"(,"path":"/devices"})";
  EXPECT_EQ(ask(R"({"id":1,"cmd":"open_site","args":)" + args + "}"),
            R"({"event":"opened","payload":"http://127.0.0.1:9/site/devices"})");
  EXPECT_EQ(host.read_line(), R"({"id":1,"ok":null})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"site_url"})"), R"({"id":2,"ok":"http://127.0.0.1:9/site"})");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

// The answer is written before the host exits, and exit comes without closing input.
TEST_F(HeadlessProcess, QuitEndsWithZeroWhileInputIsStillOpen) {
  ASSERT_TRUE(host.started());
  EXPECT_EQ(ask(R"({"id":"q","cmd":"quit_app"})"), R"({"id":"q","ok":null})");
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(HeadlessProcess, AnswersSettingsWithTheExactRecord) {
  ASSERT_TRUE(host.started());
  // The documents folder is derived from USERPROFILE followed by Documents/Ambertide.
  const std::string documents = (home / "profile" / "Documents" / "Ambertide").string();
  EXPECT_EQ(ask(R"({"id":1,"cmd":"settings","args":{}})"),
            R"({"id":1,"ok":{"start_with_windows":false,"tray_explained":false,)"
            R"("app_version":"0.5.0","documents_dir":")" +
                documents + R"(","platform":"windows"}})");
}

// The first close asks, and hide_to_tray then marks the tray as explained, so a later close hides
// the window and writes no event.
TEST_F(HeadlessProcess, CloseAsksUntilTheTrayIsExplainedThenHidesWithoutAsking) {
  ASSERT_TRUE(host.started());
  EXPECT_EQ(ask(R"({"window":"close"})"), R"({"event":"close-requested","payload":null})");
  EXPECT_EQ(ask(R"({"id":1,"cmd":"hide_to_tray"})"), R"({"id":1,"ok":null})");
  // Lines are handled in order: had the close asked again, its event would
  // come before the answer to the request after it.
  ASSERT_TRUE(host.write_line(R"({"window":"close"})"));
  // Since lines are handled in order, the settings answer being the first line read proves the
  // second close wrote nothing.
  const auto settings = ask(R"({"id":2,"cmd":"settings"})");
  EXPECT_TRUE(
      settings.starts_with(R"({"id":2,"ok":{"start_with_windows":false,"tray_explained":true,)"))
      << settings;
}

TEST_F(HeadlessProcess, ObservationSwitchedOnStopsCleanlyAtEndOfInput) {
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.write_line(R"({"id":1,"cmd":"set_observation","args":{"enabled":true}})"));
  // answer_to is used because observation may write events before the answer.
  const auto status = answer_to("1");
  EXPECT_TRUE(status.starts_with(R"({"id":1,"ok":{"enabled":true,"active":true,)")) << status;
  host.close_input();
  EXPECT_EQ(host.wait(), 0);

  // The switch and the clean stop are checked in the store after the host has exited.
  const auto file = home / "appdata" / "Ambertide" / "observations.sqlite";
  test::expect_clean_stop_last(file);
  auto store = store::open_store(file);
  ASSERT_TRUE(store) << store.error();
  // value_or turns a failed read into an empty optional, so the comparison fails instead of the
  // access.
  EXPECT_EQ(store::read_meta(*store, "enabled").value_or(std::nullopt), "1");
}

// Here no request switches observation on; the enabled flag written before start-up has to start
// it.
TEST(HeadlessStartUp, TheStoredSwitchStartsTheObserverWhichStopsCleanlyAtEndOfInput) {
  test::TempDir home;
  const auto file = home / "appdata" / "Ambertide" / "observations.sqlite";
  {
    // The inner block closes the store before the host opens the same file.
    std::filesystem::create_directories(file.parent_path());
    auto store = store::open_store(file);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
  }
  test::ChildProcess host(AMBERTIDE_HEADLESS_EXE, {},
                          {{"APPDATA", (home / "appdata").string()},
                           {"USERPROFILE", (home / "profile").string()},
                           {"HOME", home.path().string()}});
  ASSERT_TRUE(host.write_line(R"({"id":1,"cmd":"observation_status"})"));
  auto status = host.read_line();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with(R"({"id":1,"ok":{"enabled":true,"active":true,)")) << *status;
  host.close_input();
  EXPECT_EQ(host.wait(), 0);

  auto store = store::open_store(file);
  ASSERT_TRUE(store) << store.error();
  auto signals = store::query_signals(*store, store::SignalQuery{});
  ASSERT_TRUE(signals) << signals.error();
  // The two signals are the start and the stop; the default query lists the stop first.
  ASSERT_EQ(signals->size(), 2u);
  EXPECT_EQ(signals->front().kind, store::SignalKind::ruveriduz_stopped);
  EXPECT_EQ(signals->front().detail, (nlohmann::json{{"reason", "clean"}}));
  EXPECT_EQ(signals->back().kind, store::SignalKind::ruveriduz_started);
}

}  // namespace
}  // namespace ambertide
