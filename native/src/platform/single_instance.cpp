#include "platform/single_instance.h"

#include "util/json.h"

namespace ambertide::platform {

std::string encode_second_start(const SecondStart& start) {
  util::OrderedJson message;
  message["args"] = start.args;
  message["cwd"] = start.cwd;
  return util::dump_json(message) + "\n";
}

util::Result<SecondStart> decode_second_start(std::string_view line) {
  const auto parsed = util::parse_ordered_json(line);
  if (!parsed || !parsed->is_object()) return util::fail("not a JSON object");
  const auto& message = *parsed;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return util::fail("args or cwd missing");
  }
  SecondStart start;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return util::fail("an argument is not a text");
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

}  // namespace ambertide::platform
