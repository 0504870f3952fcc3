// Settings, start with Windows, the window, the site links and the sign-in
// in progress, through the dispatcher.
#include <gtest/gtest.h>

#include "app/autostart.h"
#include "app/notify.h"
#include "app/window_commands.h"
#include "command_fixture.h"
#include "poison.h"
#include "util/files.h"

namespace ambertide::app {
namespace {

using test::CommandTest;

// CommandTest supplies call, ok and error, plus the fake run key, opener, app, env and context
// that the tests below adjust.
class SettingsCommands : public CommandTest {};

TEST_F(SettingsCommands, SettingsOfAFreshInstall) {
  // ok parses the JSON of a successful answer, so this compares values.
  const util::Json view = ok("settings");
  EXPECT_EQ(
      view,
      (util::Json{{"start_with_windows", false},
                  {"tray_explained", false},
                  {"app_version", "0.5.0"},
                  {"documents_dir", util::path_text(dir / "profile" / "Documents" / "Ambertide")},
                  {"platform", "windows"}}));
  // Checks the raw text, so the serialized key order is pinned as well: the 22 characters are
  // exactly the opening brace, the quoted key and its colon.
  EXPECT_EQ(call("settings").json.substr(0, 22), "{\"start_with_windows\":");  // member order
}

TEST_F(SettingsCommands, WithoutAProfileFolderDocumentsDirIsNull) {
  // With both variables unset, documents_dir comes back as null instead of the command failing.
  env.unset("USERPROFILE");
  env.unset("HOME");
  EXPECT_TRUE(ok("settings")["documents_dir"].is_null());
}

TEST_F(SettingsCommands, AnUnreadableRunKeyCountsAsOff) {
  ASSERT_TRUE(autostart_set(run_key, true, executable));
  EXPECT_EQ(ok("settings")["start_with_windows"], true);
  // A run key that cannot be read makes settings report off rather than return an error.
  run_key.failing = true;
  EXPECT_EQ(ok("settings")["start_with_windows"], false);
}

TEST_F(SettingsCommands, StartWithWindowsWritesAndDeletesTheRunValue) {
  const util::Json on = ok("set_start_with_windows", {{"enabled", true}});
  EXPECT_EQ(on["start_with_windows"], true);
  // The result wraps an optional text, hence the two checks and the double dereference below.
  auto text = read_run_value_text(run_key, "Ambertide Ruveriduz");
  ASSERT_TRUE(text && *text);
  std::string expected = "\"";  // appended: GCC 12 warns falsely on "literal" + std::string&&
  expected += util::path_text(executable);
  // The executable path is quoted so a path with spaces stays one argument, followed by the
  // --minimized flag.
  expected += "\" --minimized";
  EXPECT_EQ(**text, expected);

  // Enabling twice and disabling twice both succeed; disabling deletes the value, and disabling
  // again while it is absent still reports off.
  EXPECT_EQ(ok("set_start_with_windows", {{"enabled", true}})["start_with_windows"], true);
  EXPECT_EQ(ok("set_start_with_windows", {{"enabled", false}})["start_with_windows"], false);
  EXPECT_FALSE(run_key.has("Ambertide Ruveriduz"));
  EXPECT_EQ(ok("set_start_with_windows", {{"enabled", false}})["start_with_windows"], false);
}

TEST_F(SettingsCommands, StartWithWindowsFailures) {
  context.executable_path = []() -> util::Result<std::filesystem::path> {
    return util::fail("No such file or directory");
  };
  // A failure to find the executable is prefixed with "could not locate the app: ", and nothing is
  // written to the run key.
  EXPECT_EQ(error("set_start_with_windows", {{"enabled", true}}),
            "could not locate the app: No such file or directory");
  EXPECT_FALSE(run_key.has("Ambertide Ruveriduz"));

  context.executable_path = [this]() -> util::Result<std::filesystem::path> { return executable; };
  run_key.failing = true;
  // A registry failure passes its own text through unchanged.
  EXPECT_EQ(error("set_start_with_windows", {{"enabled", true}}),
            "RegCreateKeyExW on HKCU\\...\\Run failed: Access is denied.");
}

TEST_F(SettingsCommands, WithoutAGivenPathTheProgramsOwnIsUsed) {
  // With no path function given, the path of the running test binary is written, which the name
  // check below confirms.
  context.executable_path = nullptr;
  ASSERT_TRUE(call("set_start_with_windows", {{"enabled", true}}).ok);
  auto text = read_run_value_text(run_key, "Ambertide Ruveriduz");
  ASSERT_TRUE(text && *text);
  EXPECT_NE((*text)->find("ambertide_app_tests"), std::string::npos) << **text;
}

TEST_F(SettingsCommands, HidingToTheTrayRemembersTheExplanation) {
  // hide_to_tray answers null, hides the window once and records that the tray was explained,
  // which settings then reports.
  EXPECT_EQ(call("hide_to_tray"), (CommandAnswer{.ok = true, .json = "null"}));
  EXPECT_EQ(app.hidden(), 1);
  EXPECT_TRUE(is_tray_explained());
  EXPECT_EQ(ok("settings")["tray_explained"], true);
}

TEST_F(SettingsCommands, AWindowIsNotHiddenWhenTheSettingCannotBeWritten) {
  // A folder placed where that file name is expected makes storing the setting fail, and the
  // window then stays visible.
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  EXPECT_NE(error("hide_to_tray").find("could not"), std::string::npos);
  EXPECT_EQ(app.hidden(), 0);
}

TEST_F(SettingsCommands, QuitEndsTheEventLoopWithZero) {
  EXPECT_EQ(call("quit_app"), (CommandAnswer{.ok = true, .json = "null"}));
  // Quitting asks the event loop to end exactly once, with exit code 0.
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

TEST_F(SettingsCommands, OpenSiteTakesOnlyPathsOfTheSite) {
  struct Case {
    const char* path;
    const char* url;  // nullptr: refused
  };
  // Accepted paths are trimmed of surrounding whitespace and appended to the site address. Refused
  // ones are empty or blank, lack a leading slash, or hold a double slash, a backslash or a colon
  // anywhere.
  const Case cases[] = {
      {"/connect", "https://www.ambertide.example/connect"},
      {"  /devices?tab=all \t\n", "https://www.ambertide.example/devices?tab=all"},
      {"/", "https://www.ambertide.example/"},
      {"/a/b/c#top", "https://www.ambertide.example/a/b/c#top"},
      {"", nullptr},
      {"   ", nullptr},
      {"devices", nullptr},           // no leading slash
      {"//evil.example/x", nullptr},  // another host
      {"/a//b", nullptr},             // two slashes anywhere
      {"/a\\b", nullptr},             // backslash
      {"\\\\evil.example", nullptr},
      {"/redirect?to=https://evil.example", nullptr},  // a colon anywhere
      {"https://evil.example/", nullptr},
      {"javascript:alert(1)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.path + "\"");
    // Cleared each row so that only this row's opened URLs are checked.
    opener.urls.clear();
    const CommandAnswer answer = call("open_site", {{"path", c.path}});
    if (c.url) {
      EXPECT_EQ(answer, (CommandAnswer{.ok = true, .json = "null"}));
      EXPECT_EQ(opener.urls, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(answer, error_answer("that is not a Ambertide page"));
      EXPECT_TRUE(opener.urls.empty());
    }
  }
}

TEST_F(SettingsCommands, ABrowserThatCannotStart) {
  opener.failing = true;
  // A browser that fails to start yields the BROWSER_OPEN_FAILED code rather than a message.
  EXPECT_EQ(error("open_site", {{"path", "/connect"}}), "BROWSER_OPEN_FAILED");
}

TEST_F(SettingsCommands, SiteUrlIsTheBuiltInAddress) {
  // The address has no trailing slash, so the path "/" above yields the address plus one slash.
  EXPECT_EQ(ok("site_url"), "https://www.ambertide.example");
}

TEST_F(SettingsCommands, PendingSignInAndItsCancel) {
  // With no sign-in in progress, pending_connection is null and cancelling still succeeds.
  EXPECT_TRUE(ok("pending_connection").is_null());
  EXPECT_TRUE(ok("cancel_connection").is_null());  // nothing to cancel

  PendingConnection pending{.url = "https://www.ambertide.example/connect?port=4711",
                            .started_at_ms = 1'700'000'000'123};
  const auto cancel = pending.cancel;
  ASSERT_TRUE(state.pending_sign_in.with([&](auto& slot) { slot = pending; }));
  // started_at_ms is written as a plain integer, with all its digits.
  EXPECT_EQ(
      call("pending_connection").json,
      R"({"url":"https://www.ambertide.example/connect?port=4711","started_at_ms":1700000000123})");
  EXPECT_TRUE(ok("cancel_connection").is_null());
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(ok("pending_connection").is_null());  // the record stays until the task ends

  // Once the slot is poisoned, reading the record fails, while cancelling still answers null.
  test::poison(state.pending_sign_in);
  EXPECT_EQ(error("pending_connection"), "internal state was poisoned");
  EXPECT_TRUE(ok("cancel_connection").is_null());
}

TEST_F(SettingsCommands, ConnectProgressLeavesAbsentMembersOut) {
  // Members left unset are omitted from the payload, so "waiting" carries only its phase.
  emit_connect_progress(app, ConnectProgress{.phase = "waiting"});
  emit_connect_progress(app, ConnectProgress{.phase = "connected", .email = "u@mail.example"});
  app.fail_emits(true);
  // The fake app still records the failed emit, which is why three events are counted, and
  // emit_connect_progress raises nothing.
  emit_connect_progress(app, ConnectProgress{.phase = "failed", .message = "x"});  // ignored
  const auto events = app.emitted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0],
            (ambertide::test::EmittedEvent{"connect-progress", R"({"phase":"waiting"})"}));
  EXPECT_EQ(events[1].payload, R"({"phase":"connected","email":"u@mail.example"})");
}

}  // namespace
}  // namespace ambertide::app
