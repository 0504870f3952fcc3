/*
 * Tests CommandArgs, which reads one named key from a command's JSON arguments as a given kind.
 * read maps each Kind to its reader method, and reading_of flattens the result into a Reading, so
 * one table can compare values, absences and errors as JSON. Every error must begin with the key
 * and the command name.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambertide::app {
namespace {

using util::Json;

// One entry per reader method under test; read switches over all of them.
enum class Kind {
  required_text,
  optional_text,
  required_bool,
  required_i64,
  optional_i64,
  optional_u32,
  optional_u64,
  required_object
};

// One reading of the key "value" from the arguments, as JSON: the value read,
// the text "<none>" for an optional left out, or the error text.
struct Reading {
  bool ok = false;
  Json value;
  std::string error;
};

// For required readers: the error text on failure, otherwise the value converted to Json.
template <typename T>
Reading reading_of(const util::Result<T>& read) {
  if (!read) return {false, nullptr, read.error()};
  return {true, Json(*read), ""};
}

template <typename T>
Reading reading_of(const util::Result<std::optional<T>>& read) {
  if (!read) return {false, nullptr, read.error()};
  if (!*read) return {true, "<none>", ""};
  return {true, Json(**read), ""};
}

// The command name list_signals is what every checked error must name.
Reading read(Kind kind, const Json& args) {
  const CommandArgs reader("list_signals", args);
  switch (kind) {
    case Kind::required_text:
      return reading_of(reader.required_text("value"));
    case Kind::optional_text:
      return reading_of(reader.optional_text("value"));
    case Kind::required_bool:
      return reading_of(reader.required_bool("value"));
    case Kind::required_i64:
      return reading_of(reader.required_i64("value"));
    case Kind::optional_i64:
      return reading_of(reader.optional_i64("value"));
    case Kind::optional_u32:
      return reading_of(reader.optional_u32("value"));
    case Kind::optional_u64:
      return reading_of(reader.optional_u64("value"));
    case Kind::required_object:
      return reading_of(reader.required_object("value"));
  }
  // Reached only for a Kind outside the enum; a default Reading has ok false.
  return {};
}

// The fragment shared by a missing key and a null value for every required kind.
constexpr auto missing = "missing required key";
const Json none = "<none>";

struct Case {
  Kind kind;
  const char* sent;             // the arguments object as the page sends it
  Json expected;                // the value read, or none for an optional left out
  const char* error = nullptr;  // when set, the read fails with this reason
};

TEST(CommandArgs, EachKindIsStrict) {
  // Null reads as missing for required kinds and as absent for optional ones. Integers must be
  // written without a fraction or exponent, so 5.0 and 1e3 fail. Values beyond the 64-bit range
  // are shown in exponent form in the error.
  const std::vector<Case> cases = {
      // texts
      {Kind::required_text, R"({"value":"abc"})", "abc"},
      {Kind::required_text, R"({"value":""})", ""},
      {Kind::required_text, R"({})", nullptr, missing},
      {Kind::required_text, R"({"value":null})", nullptr, missing},
      {Kind::required_text, R"({"value":5})", nullptr, "expected a string, found 5"},
      {Kind::required_text, R"({"value":["a"]})", nullptr, "expected a string, found an array"},
      {Kind::optional_text, R"({"value":"x"})", "x"},
      {Kind::optional_text, R"({})", none},
      {Kind::optional_text, R"({"value":null})", none},
      {Kind::optional_text, R"({"value":false})", nullptr, "expected a string, found false"},
      // booleans
      {Kind::required_bool, R"({"value":true})", true},
      {Kind::required_bool, R"({"value":false})", false},
      {Kind::required_bool, R"({"value":null})", nullptr, missing},
      {Kind::required_bool, R"({"value":1})", nullptr, "expected true or false, found 1"},
      {Kind::required_bool, R"({"value":"true"})", nullptr, "found a string"},
      // signed 64-bit
      {Kind::required_i64, R"({"value":-9223372036854775808})", INT64_MIN},
      {Kind::required_i64, R"({"value":9223372036854775807})", INT64_MAX},
      {Kind::required_i64, R"({"value":9223372036854775808})", nullptr,
       "expected an integer from -9223372036854775808 to 9223372036854775807, found "
       "9223372036854775808"},
      {Kind::required_i64, R"({"value":5.0})", nullptr, "found 5.0"},
      {Kind::required_i64, R"({"value":1e3})", nullptr, "found 1000.0"},
      {Kind::required_i64, R"({"value":"7"})", nullptr, "found a string"},
      {Kind::required_i64, R"({})", nullptr, missing},
      {Kind::optional_i64, R"({"value":-5})", -5},
      {Kind::optional_i64, R"({"value":null})", none},
      {Kind::optional_i64, R"({"value":-9223372036854775809})", nullptr, "found -9.2233720"},
      // unsigned 32-bit
      {Kind::optional_u32, R"({"value":0})", 0},
      {Kind::optional_u32, R"({"value":4294967295})", 4294967295u},
      {Kind::optional_u32, R"({"value":4294967296})", nullptr,
       "expected an integer from 0 to 4294967295, found 4294967296"},
      {Kind::optional_u32, R"({"value":-1})", nullptr, "found -1"},
      {Kind::optional_u32, R"({"value":5.0})", nullptr, "found 5.0"},
      {Kind::optional_u32, R"({"value":2.5})", nullptr, "found 2.5"},
      {Kind::optional_u32, R"({})", none},
      {Kind::optional_u32, R"({"value":null})", none},
      // unsigned 64-bit
      {Kind::optional_u64, R"({"value":18446744073709551615})", UINT64_MAX},
      {Kind::optional_u64, R"({"value":18446744073709551616})", nullptr, "found 1.8446"},
      {Kind::optional_u64, R"({"value":-1})", nullptr,
       "expected an integer from 0 to 18446744073709551615, found -1"},
      {Kind::optional_u64, R"({"value":200.0})", nullptr, "found 200.0"},
      {Kind::optional_u64, R"({})", none},
      // objects
      {Kind::required_object, R"({"value":{}})", Json::object()},
      {Kind::required_object, R"({"value":{"minutes":5}})", Json{{"minutes", 5}}},
      {Kind::required_object, R"({"value":null})", nullptr, missing},
      {Kind::required_object, R"({"value":[]})", nullptr, "expected an object, found an array"},
      {Kind::required_object, R"({"value":"{}"})", nullptr, "found a string"},
  };
  for (const auto& c : cases) {
    const Json args = Json::parse(c.sent);
    const Reading r = read(c.kind, args);
    // Adds the sent arguments to any failure reported below.
    SCOPED_TRACE(c.sent);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value, c.expected);
    } else {
      ASSERT_FALSE(r.ok) << r.value;
      // Every error starts by naming the key `value` and the command list_signals.
      EXPECT_TRUE(r.error.starts_with("invalid args `value` for command `list_signals`: "))
          << r.error;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
  }
}

// Keys not asked for do not make a read fail.
TEST(CommandArgs, ExtraKeysAreIgnoredAndKeysAreExact) {
  const Json args = Json::parse(R"({"sinceHours":24,"unrelated":[1,2],"SinceMs":5})");
  const CommandArgs reader("observation_summary", args);
  const auto hours = reader.optional_u32("sinceHours");
  // Both the Result and the optional must hold values before 24 is compared.
  ASSERT_TRUE(hours && *hours);
  EXPECT_EQ(**hours, 24u);
  // Key lookup does not fold case: "SinceMs" is not "sinceMs".
  const auto since = reader.optional_i64("sinceMs");
  ASSERT_TRUE(since);
  EXPECT_FALSE(*since);
}

// When the arguments are null, an array or a string, every key reads as absent: optional readers
// return no value and required ones fail as missing.
TEST(CommandArgs, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  for (const Json& args : {Json(), Json::array({1}), Json("text")}) {
    const CommandArgs reader("set_observation", args);
    const auto path = reader.optional_text("path");
    ASSERT_TRUE(path);
    EXPECT_FALSE(*path);
    EXPECT_EQ(reader.required_bool("enabled").error(),
              "invalid args `enabled` for command `set_observation`: missing required key");
  }
}

}  // namespace
}  // namespace ambertide::app
