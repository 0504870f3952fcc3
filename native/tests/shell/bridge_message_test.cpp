/*
 * Tests the bridge message layer of the platform code. parse_bridge_message turns one raw JSON
 * message plus the expected token into a request or into nothing. dispatch_bridge_request routes a
 * parsed request to an InvokeHandler and answers it through a Reply. bridge_script and
 * random_bridge_token build the script and its token. The tests fix which messages are read, which
 * are refused with an error that can still be answered by id, which are dropped outright, and the
 * exact wording and shortening of error answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bridge_script.h"

namespace ambertide::platform {
namespace {

// A message is read only when its token equals the second argument, its kind is "invoke", it has
// an id and its cmd is a string.
TEST(BridgeMessage, OnlyRequestsWithTheTokenAreRead) {
  const auto request = parse_bridge_message(
      R"({"token":"t1","kind":"invoke","id":"p-1","cmd":"echo","args":{"b":1,"a":2}})", "t1");
  ASSERT_TRUE(request);
  // The id is kept as raw JSON text, so a string id keeps its quotes and can be echoed back as it
  // was.
  EXPECT_EQ(request->id_json, R"("p-1")");
  EXPECT_EQ(request->name, "echo");
  // Arguments are kept as their original text: "b" still comes before "a".
  EXPECT_EQ(request->args_json, R"({"b":1,"a":2})");

  const auto bare =
      parse_bridge_message(R"({"token":"t1","kind":"invoke","id":2,"cmd":"x"})", "t1");
  ASSERT_TRUE(bare);
  // A missing args field becomes an empty object, so handlers always receive an object.
  EXPECT_EQ(bare->args_json, "{}");

  // The refused cases, in order, are: a wrong token, no token, a non-invoke kind, no id, a
  // non-string cmd, a top-level array, and text that is not JSON.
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

// Builds an array nested depth levels deep, for example nested(3) gives "[[[]]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeMessage, DeepOrOversizedMessagesAreRefusedOrDropped) {
  const std::string head = R"({"token":"t1","kind":"invoke",)";
  const std::string deep = nested(100'000);
  // Too deep to read but answerable by its id: refused with a clear error.
  for (const auto& [message, key] : std::vector<std::pair<std::string, std::string>>{
           {head + R"("id":"p-1","cmd":"x","args":{"a":)" + deep + "}}", "args"},
           {head + R"("id":"p-1","cmd":"x","args":)" + nested(5'000) + "}", "args"},
           {head + R"("id":"p-1","cmd":)" + deep + R"(,"args":{}})", "cmd"},
       }) {
    // Each of these messages still has a readable id, so the result is a request carrying a
    // refusal instead of nothing, and it can be answered.
    const auto request = parse_bridge_message(message, "t1");
    ASSERT_TRUE(request) << key;
    EXPECT_EQ(request->id_json, R"("p-1")");
    // The refusal names the offending key. Bare nesting of 5,000 levels under args is refused the
    // same way as 100,000.
    EXPECT_EQ(request->refusal, "the request's `" + key + "` is nested deeper than 128 levels");
  }
  // As deep as the readers go is read.
  const auto at_limit = parse_bridge_message(
      head + R"("id":"p-2","cmd":"x","args":{"a":)" + nested(126) + "}}", "t1");
  // The message object, the args object and 126 arrays make 128 levels, exactly the limit, so the
  // message is read with no refusal and the args text is kept whole.
  ASSERT_TRUE(at_limit);
  EXPECT_FALSE(at_limit->refusal);
  EXPECT_EQ(at_limit->args_json, R"({"a":)" + nested(126) + "}");
  // Nothing to answer to: dropped.
  for (const std::string& dropped : {
           head + R"("id":)" + deep + R"(,"cmd":"x"})",
           deep,
           R"({"token":"t1","kind":"invoke","id":"p-3","cmd":"x","args":{"s":")" +
               std::string(max_request_bytes, 's') + R"("}})",
       }) {
    // Dropped means no request at all. A too-deep id leaves nothing to answer, a bare deep array
    // is no object, and max_request_bytes of padding plus the envelope goes over the size limit.
    EXPECT_FALSE(parse_bridge_message(dropped, "t1")) << dropped.substr(0, 80);
  }

  std::vector<std::pair<bool, std::string>> answers;
  bool dispatched = false;
  dispatch_bridge_request(
      [&](std::string, std::string, Reply) {
        dispatched = true;
        return Handled::yes;
      },
      *parse_bridge_message(head + R"("id":1,"cmd":"x","args":)" + deep + "}", "t1"),
      Reply([&](bool ok, std::string json) { answers.emplace_back(ok, json); }));
  // A request carrying a refusal is answered with that refusal as a JSON string error, and the
  // handler is never called.
  EXPECT_FALSE(dispatched);
  EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{
                         {false, R"("the request's `args` is nested deeper than 128 levels")"}}));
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
  // Requests are built as {id_json, name, args_json}. Each reply here answers at once, so the
  // answers line up with the call order.
  dispatch_bridge_request(handler, {"1", "ok", "{}"}, reply());
  dispatch_bridge_request(handler, {"2", "x", "{}"}, reply());
  dispatch_bridge_request(handler, {"3", "boom", "{}"}, reply());
  // An empty handler answers exactly as an unknown command does.
  dispatch_bridge_request({}, {"4", "ok", "{}"}, reply());
  // A long name is cut on a character boundary, never echoed whole.
  dispatch_bridge_request(
      handler, {"5", std::string(63, 'n') + "\u00e9" + std::string(10'000, 'n'), "{}"}, reply());
  // The 63 n's plus the two-byte é reach past 64 bytes. The expected text keeps é whole and
  // appends "…" rather than splitting it, while a name of exactly 64 bytes is echoed unchanged.
  dispatch_bridge_request(handler, {"6", std::string(64, 'n'), "{}"}, reply());
  EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{
                         {true, "1"},
                         {false, R"("Command x not found")"},
                         {false, R"("the command failed: bad")"},
                         {false, R"("Command ok not found")"},
                         {false, "\"Command " + std::string(63, 'n') + "\u00e9… not found\""},
                         {false, "\"Command " + std::string(64, 'n') + " not found\""}}));
}

// The token is written as a JavaScript string literal with its quote escaped, and the second
// argument becomes the expression assigned to send. Tokens are 32 characters long and differ from
// call to call.
TEST(BridgeMessage, TheScriptCarriesTheTokenAndChannel) {
  const auto script = bridge_script("abc\"", "make()");
  EXPECT_NE(script.find(R"(const token = "abc\"";)"), std::string::npos);
  EXPECT_NE(script.find("const send = make();"), std::string::npos);
  EXPECT_EQ(random_bridge_token().size(), 32u);
  EXPECT_NE(random_bridge_token(), random_bridge_token());
}

}  // namespace
}  // namespace ambertide::platform
