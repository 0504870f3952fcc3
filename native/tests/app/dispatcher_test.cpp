// Requests as the shell hands them over: names, argument kinds, answers and
// the account tasks on the runtime.
#include <gtest/gtest.h>

#include <thread>

#include "app/command_names.h"
#include "command_fixture.h"

namespace ambertide::app {
namespace {

using test::CommandTest;

class Dispatcher : public CommandTest {};

struct ArgCase {
  const char* command;
  const char* args;     // JSON text
  const char* refused;  // the key the error names; nullptr when the arguments are read
};

// Each kind is strict and read in the command's order: the first unreadable
// argument is the answer and the body does not run.
TEST_F(Dispatcher, ArgumentKinds) {
  const ArgCase cases[] = {
      // optional unsigned 32-bit
      {"list_signals", R"({"sinceHours":5})", nullptr},
      {"list_signals", R"({"sinceHours":4294967295})", nullptr},
      {"list_signals", R"({"sinceHours":5.0})", "sinceHours"},
      {"list_signals", R"({"sinceHours":-1})", "sinceHours"},
      {"list_signals", R"({"sinceHours":4294967296})", "sinceHours"},
      {"list_signals", R"({"sinceHours":"5"})", "sinceHours"},
      {"list_signals", R"({"sinceHours":null})", nullptr},
      // optional signed 64-bit
      {"list_signals", R"({"sinceMs":-9223372036854775808})", nullptr},
      {"list_signals", R"({"sinceMs":9223372036854775807})", nullptr},
      {"list_signals", R"({"sinceMs":9223372036854775808})", "sinceMs"},
      {"list_signals", R"({"sinceMs":1.5})", "sinceMs"},
      // optional unsigned 64-bit
      {"list_signals", R"({"limit":18446744073709551615})", nullptr},
      {"list_signals", R"({"limit":-1})", "limit"},
      {"watcher_log", R"({"limit":0.5})", "limit"},
      {"watcher_log", R"({"limit":true})", "limit"},
      // optional text
      {"list_signals", R"({"deviceKey":null,"kind":null})", nullptr},
      {"list_signals", R"({"kind":5})", "kind"},
      {"list_signals", R"({"deviceKey":["a"]})", "deviceKey"},
      // the first failure in the table's order is the one reported
      {"list_signals", R"({"limit":-1,"sinceMs":0.5,"kind":1,"deviceKey":2})", "deviceKey"},
      {"list_signals", R"({"limit":-1,"sinceHours":-1})", "sinceHours"},
      {"export_signal_report", R"({"sinceHours":-1,"format":7})", "format"},
      // required signed 64-bit
      {"suggestion_detail", R"({})", "id"},
      {"suggestion_detail", R"({"id":null})", "id"},
      {"suggestion_detail", R"({"id":9223372036854775808})", "id"},
      {"suggestion_detail", R"({"id":5.0})", "id"},
      {"suggestion_detail", R"({"id":"5"})", "id"},
      // required text
      {"open_site", R"({})", "path"},
      {"open_site", R"({"path":null})", "path"},
      {"open_site", R"({"path":5})", "path"},
      {"reveal_report", R"({"path":{}})", "path"},
      // required boolean
      {"set_start_with_windows", R"({"enabled":"true"})", "enabled"},
      {"set_start_with_windows", R"({"enabled":1})", "enabled"},
      {"set_observation", R"({"enabled":null})", "enabled"},
      // keys no command reads are ignored, as are arguments that are not an object
      {"observation_summary", R"({"since":"yesterday","sinceHours":1})", nullptr},
      {"observation_devices", R"([1,2])", nullptr},
      {"watcher_log", R"(null)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto args = util::parse_json(c.args);
    ASSERT_TRUE(args) << args.error();
    const CommandAnswer answer = call(c.command, *args);
    if (c.refused == nullptr) {
      // Read: the body ran. Only suggestion_detail's missing row can fail here.
      EXPECT_TRUE(answer.ok) << answer.json;
      continue;
    }
    EXPECT_FALSE(answer.ok);
    const std::string expected_start =
        "\"invalid args `" + std::string(c.refused) + "` for command `" + c.command + "`: ";
    EXPECT_EQ(answer.json.substr(0, expected_start.size()), expected_start) << answer.json;
  }
}

TEST_F(Dispatcher, AnUnreadArgumentKeepsTheBodyFromRunning) {
  EXPECT_FALSE(call("set_start_with_windows", {{"enabled", "yes"}}).ok);
  EXPECT_FALSE(run_key.has("Ambertide Ruveriduz"));

  EXPECT_FALSE(call("export_signal_report", {{"format", "json"}, {"sinceHours", -1}}).ok);
  EXPECT_FALSE(std::filesystem::exists(dir / "profile" / "Documents" / "Ambertide"));

  EXPECT_FALSE(call("open_site", {{"path", 1}}).ok);
  EXPECT_TRUE(opener.urls.empty());
}

TEST_F(Dispatcher, ABodysErrorReachesThePageAsExactlyItsText) {
  const CommandAnswer answer = call("suggestion_detail", {{"id", 42}});
  EXPECT_EQ(answer, (CommandAnswer{.ok = false, .json = "\"SUGGESTION_NOT_FOUND\""}));
}

TEST_F(Dispatcher, UnknownNamesAreLeftToTheShell) {
  const char* names[] = {
      "list_signals ",  // trailing blank
      " list_signals",  // leading blank
      "List_signals",   // other letter case
      "LIST_SIGNALS",
      "list-signals",
      "list_signal",  // one letter short
      "site",         // shorter than any command
      "",
      "sync_confirmed_suggestions_",  // longer than any command
      "sync_confirmed_suggestions_and_more",
  };
  for (const char* name : names) {
    int replies = 0;
    EXPECT_EQ(
        invoke_handler(context, name, util::Json::object(), [&](CommandAnswer) { ++replies; }),
        Dispatch::not_handled)
        << '"' << name << '"';
    EXPECT_EQ(replies, 0);
  }
  EXPECT_EQ(command_not_found("list_signals "), "Command list_signals  not found");
}

TEST_F(Dispatcher, EveryCommandIsHandled) {
  // The local ones answer here; the ten account ones answer from the runtime.
  for (const CommandInfo& info : command_table) {
    if (info.command == Command::quit_app || info.command == Command::open_site ||
        info.command == Command::reveal_report || info.command == Command::connect_account)
      continue;  // they act outside the test; their own tests call them
    SCOPED_TRACE(std::string(info.name));
    const CommandAnswer answer = call(info.name, util::Json::object());
    EXPECT_FALSE(answer.json.empty());
  }
}

TEST_F(Dispatcher, ATaskCommandAnswersFromTheRuntime) {
  const auto caller = std::this_thread::get_id();
  auto answered = std::make_shared<std::promise<std::thread::id>>();
  auto future = answered->get_future();
  CommandAnswer answer;
  ASSERT_EQ(invoke_handler(context, "account_status", util::Json::object(),
                           [&answer, answered](CommandAnswer a) {
                             answer = std::move(a);
                             answered->set_value(std::this_thread::get_id());
                           }),
            Dispatch::handled);
  ASSERT_TRUE(ambertide::test::ready(future));
  EXPECT_NE(future.get(), caller);
  // Signed out with no stored session: answered without the network.
  EXPECT_EQ(answer, (CommandAnswer{.ok = true, .json = R"({"email":"","connected":false})"}));
}

TEST_F(Dispatcher, TaskCommandsReadTheirArgumentsFirst) {
  struct Case {
    const char* command;
    util::Json args;
    const char* error;
  };
  const Case cases[] = {
      {"confirm_suggestion",
       {{"id", 1}},
       "invalid args `adjustment` for command `confirm_suggestion`: "},
      {"confirm_suggestion", {{"adjustment", util::Json::object()}}, "invalid args `id`"},
      {"confirm_suggestion",
       {{"id", 1}, {"adjustment", util::Json::array()}},
       "invalid args `adjustment`"},
      {"confirm_suggestion",
       {{"id", 1}, {"adjustment", util::Json::object()}},
       "SUGGESTION_NOT_FOUND"},
      {"suggest_products", {{"category", "mouse"}}, "invalid args `query`"},
      {"suggest_products", {{"query", "mx"}, {"category", 3}}, "invalid args `category`"},
      {"add_device",
       {{"key", "046D:C52B"}, {"linkToDeviceId", 5}},
       "invalid args `linkToDeviceId`"},
      {"set_ignored", {{"key", "046D:C52B"}}, "invalid args `ignored`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const std::string text = error(c.command, c.args);
    EXPECT_EQ(text.substr(0, std::string_view(c.error).size()), c.error) << text;
  }
}

TEST_F(Dispatcher, AfterTheRuntimeStoppedATaskIsRefusedAtOnce) {
  runtime.join();
  EXPECT_EQ(error("scan_devices"), "the task runtime has stopped");
  // Local commands still answer on the calling thread.
  EXPECT_TRUE(call("site_url").ok);
}

TEST_F(Dispatcher, SimpleAnswers) {
  EXPECT_EQ(call("site_url"),
            (CommandAnswer{.ok = true, .json = "\"https://www.ambertide.example\""}));
  EXPECT_EQ(call("suggestions_count"), (CommandAnswer{.ok = true, .json = "0"}));
  EXPECT_EQ(call("pending_connection"), (CommandAnswer{.ok = true, .json = "null"}));
  EXPECT_EQ(call("cancel_connection"), (CommandAnswer{.ok = true, .json = "null"}));
  EXPECT_EQ(call("quit_app"), (CommandAnswer{.ok = true, .json = "null"}));
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace ambertide::app
