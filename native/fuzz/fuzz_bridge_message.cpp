// The page bridge's message reader: a request is read exactly when the text
// is an object with this shell's token, kind "invoke" and an id within the
// depth limit; one whose command or arguments go deeper is refused with an
// error naming the member; otherwise the id, name and arguments are those sent.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json_shape.h"
#include "platform/bridge_script.h"
#include "util/json.h"

using namespace ambertide;

namespace {

constexpr std::string_view token = "t1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = platform::parse_bridge_message(text, token);
  const auto shape = fuzz::measure_json(text);
  // Counted from the message object: a member `depth` deep reaches depth + 1.
  const auto too_deep = [&](const char* key) {
    return shape.depth_of(key) + 1 > util::json_max_depth;
  };

  // The library's own parse and destruction do not recurse; only members
  // within the limit are compared or dumped below.
  const auto message = util::OrderedJson::parse(text, nullptr, false);
  const auto member = [&](const char* key) -> const util::OrderedJson* {
    if (!message.is_object()) return nullptr;
    const auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
  };
  const auto* sent_token = member("token");
  const auto* kind = member("kind");
  const auto* id = member("id");
  const auto* cmd = member("cmd");
  const bool addressed = sent_token != nullptr && *sent_token == token && kind != nullptr &&
                         *kind == "invoke" && id != nullptr && !too_deep("id");
  const bool refused = addressed && (too_deep("cmd") || too_deep("args"));
  const bool readable = addressed && !refused && cmd != nullptr && cmd->is_string();
  FUZZ_CHECK(request.has_value() == (refused || readable));
  if (!request) return 0;

  FUZZ_CHECK(request->id_json == util::dump_json(*id));
  if (refused) {
    FUZZ_CHECK(request->refusal.has_value());
    FUZZ_CHECK(request->refusal->find(too_deep("cmd") ? "`cmd`" : "`args`") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(!request->refusal);
  FUZZ_CHECK(request->name == cmd->get<std::string>());
  const auto* args = member("args");
  const bool no_args = args == nullptr || args->is_null();
  FUZZ_CHECK(request->args_json == (no_args ? "{}" : util::dump_json(*args)));
  return 0;
}
