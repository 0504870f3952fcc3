// The command argument readers over the arguments object the dispatcher
// reads: each kind accepts exactly its JSON type and range, treats null as a
// missing key, returns the value sent, and names the key and the command when
// it refuses; the confirmation's adjustment holds exactly what was sent.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "app/adjustment_argument.h"
#include "app/command_args.h"
#include "fuzz_check.h"
#include "util/json.h"

using namespace ambertide;
using util::Json;

namespace {

// The command name given to CommandArgs, which every refusal must quote in backticks next to the
// key.
constexpr std::string_view command = "fuzz_command";

// On success there is nothing to check. On failure the message must contain both names in
// backticks, for example `count` and `fuzz_command`.
template <typename R>
void check_refusal(const R& read, const std::string& key) {
  if (read) return;
  FUZZ_CHECK(read.error().find("`" + key + "`") != std::string::npos);
  FUZZ_CHECK(read.error().find("`" + std::string(command) + "`") != std::string::npos);
}

// A float such as 1.0 does not count, because the library stores it as floating.
bool integer(const Json& v) {
  return v.is_number_integer();
}  // signed or unsigned, no fraction

// A null sent pointer means the key was not sent; a JSON null is treated the same.
void check_key(const app::CommandArgs& args, const std::string& key, const Json* sent) {
  const bool absent = sent == nullptr || sent->is_null();

  const auto text = args.optional_text(key);
  check_refusal(text, key);
  // Optional text accepts a missing key (giving an empty optional) or a string; any other type is
  // refused.
  FUZZ_CHECK(text.has_value() == (absent || sent->is_string()));
  if (text && !absent) FUZZ_CHECK(**text == sent->get<std::string>());
  if (text && absent) FUZZ_CHECK(!*text);
  const auto required_text = args.required_text(key);
  check_refusal(required_text, key);
  FUZZ_CHECK(required_text.has_value() == (!absent && sent->is_string()));

  const auto flag = args.required_bool(key);
  check_refusal(flag, key);
  FUZZ_CHECK(flag.has_value() == (!absent && sent->is_boolean()));
  if (flag) FUZZ_CHECK(*flag == sent->get<bool>());

  // Negative integers are stored signed and always fit. An unsigned value above the int64 maximum,
  // such as 9223372036854775808, does not.
  const bool fits_i64 =
      !absent && integer(*sent) &&
      (!sent->is_number_unsigned() ||
       sent->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()});
  const auto i64 = args.optional_i64(key);
  check_refusal(i64, key);
  FUZZ_CHECK(i64.has_value() == (absent || fits_i64));
  // The inner optional is empty when the key is absent, so the value is only compared when one
  // came back.
  if (i64 && *i64) FUZZ_CHECK(**i64 == sent->get<std::int64_t>());
  const auto required_i64 = args.required_i64(key);
  FUZZ_CHECK(required_i64.has_value() == fits_i64);

  // An unsigned value is non-negative by type; a signed one must be at least 0.
  const bool non_negative =
      !absent && integer(*sent) && (sent->is_number_unsigned() || sent->get<std::int64_t>() >= 0);
  const auto u64 = args.optional_u64(key);
  check_refusal(u64, key);
  FUZZ_CHECK(u64.has_value() == (absent || non_negative));
  if (u64 && *u64) FUZZ_CHECK(**u64 == sent->get<std::uint64_t>());
  const auto u32 = args.optional_u32(key);
  check_refusal(u32, key);
  // Refuses above 4294967295; for example 4294967296 passes u64 but fails u32.
  FUZZ_CHECK(u32.has_value() ==
             (absent || (non_negative && sent->get<std::uint64_t>() <= 0xFFFF'FFFFu)));
  if (u32 && *u32) FUZZ_CHECK(**u32 == sent->get<std::uint64_t>());

  // The whole object must come back equal to what was sent.
  const auto object = args.required_object(key);
  check_refusal(object, key);
  FUZZ_CHECK(object.has_value() == (!absent && sent->is_object()));
  if (object) FUZZ_CHECK(*object == *sent);
}

// Runs only when parse_adjustment accepts the arguments. Then "adjustment" must be an object, and
// a null member counts as not sent.
void check_adjustment(const Json& arguments) {
  const auto adjustment = app::parse_adjustment(arguments);
  if (!adjustment) return;
  FUZZ_CHECK(arguments.is_object() && arguments.contains("adjustment"));
  const Json& sent = arguments["adjustment"];
  FUZZ_CHECK(sent.is_object());
  const auto member = [&](const char* key) -> const Json* {
    const auto it = sent.find(key);
    return it == sent.end() || it->is_null() ? nullptr : &*it;
  };
  const Json* minutes = member("minutes");
  FUZZ_CHECK(adjustment->minutes.has_value() == (minutes != nullptr));
  // Minutes must be a JSON integer, and the read value must equal it taken as int64.
  if (minutes)
    FUZZ_CHECK(integer(*minutes) && *adjustment->minutes == minutes->get<std::int64_t>());
  // Category and outcome follow one rule: present and non-null exactly when read, and then a
  // string equal to the read value.
  for (const auto& [key, read] :
       {std::pair{"category", &adjustment->category}, std::pair{"outcome", &adjustment->outcome}}) {
    const Json* value = member(key);
    FUZZ_CHECK(read->has_value() == (value != nullptr));
    if (value) FUZZ_CHECK(value->is_string() && **read == value->get<std::string>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As the dispatcher reads them: arguments that are not JSON count as absent.
  const auto parsed = util::parse_json(text);
  // Text that is not JSON becomes a default Json, which is not an object, so only the absent key
  // below is checked.
  const Json arguments = parsed ? *parsed : Json();
  const app::CommandArgs args(command, arguments);
  if (arguments.is_object()) {
    std::size_t checked = 0;
    for (const auto& [key, value] : arguments.items()) {
      // Only the first eight keys in iteration order are checked.
      if (++checked > 8) break;
      check_key(args, key, &value);
    }
  }
  // Passing nullptr as the sent value drives every reader down its missing-key path.
  check_key(args, "\x01not sent", nullptr);
  check_adjustment(arguments);
  return 0;
}
