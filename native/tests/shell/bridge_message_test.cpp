#include <gtest/gtest.h>

#include "platform/bridge_script.h"

namespace ambertide::platform {
namespace {

TEST(BridgeMessage, OnlyRequestsWithTheTokenAreRead) {
  const auto request = parse_bridge_message(
      R"({"token":"t1","kind":"invoke","id":"p-1","cmd":"echo","args":{"b":1,"a":2}})", "t1");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id_json, R"("p-1")");
  EXPECT_EQ(request->name, "echo");
  EXPECT_EQ(request->args_json, R"({"b":1,"a":2})");

  const auto bare =
      parse_bridge_message(R"({"token":"t1","kind":"invoke","id":2,"cmd":"x"})", "t1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args_json, "{}");

  for (const char* refused : {
           R"({"token":"other","kind":"invoke","id":1,"cmd":"echo"})",
           R"({"kind":"invoke","id":1,"cmd":"echo"})",
           R"({"token":"t1","kind":"event","id":1,"cmd":"echo"})",
           R"({"token":"t1","kind":"invoke","cmd":"echo"})",
           R"({"token":"t1","kind":"invoke","id":1,"cmd":7})",
           R"(["t1"])",
           "not json",
       }) {
    EXPECT_FALSE(parse_bridge_message(refused, "t1")) << refused;
  }
}

TEST(BridgeMessage, UnknownAndThrowingCommandsAreRejected) {
  std::vector<std::pair<bool, std::string>> answers;
  const auto reply = [&] {
    return Reply([&](bool ok, std::string json) { answers.emplace_back(ok, json); });
  };
  const InvokeHandler handler = [](std::string name, std::string, Reply r) {
    if (name == "boom") throw std::runtime_error("bad");
    if (name == "ok") r.ok("1");
    return name == "ok" ? Handled::yes : Handled::no;
  };
  dispatch_bridge_request(handler, {"1", "ok", "{}"}, reply());
  dispatch_bridge_request(handler, {"2", "x", "{}"}, reply());
  dispatch_bridge_request(handler, {"3", "boom", "{}"}, reply());
  dispatch_bridge_request({}, {"4", "ok", "{}"}, reply());
  EXPECT_EQ(answers,
            (std::vector<std::pair<bool, std::string>>{{true, "1"},
                                                       {false, R"("Command x not found")"},
                                                       {false, R"("the command failed: bad")"},
                                                       {false, R"("Command ok not found")"}}));
}

TEST(BridgeMessage, TheScriptCarriesTheTokenAndChannel) {
  const auto script = bridge_script("abc\"", "make()");
  EXPECT_NE(script.find(R"(const token = "abc\"";)"), std::string::npos);
  EXPECT_NE(script.find("const send = make();"), std::string::npos);
  EXPECT_EQ(random_bridge_token().size(), 32u);
  EXPECT_NE(random_bridge_token(), random_bridge_token());
}

}  // namespace
}  // namespace ambertide::platform
