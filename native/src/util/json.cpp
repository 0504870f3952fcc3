#include "util/json.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace ambertide::util {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json_unique_keys(std::string_view text) {
  // One hash set per open object keeps the check linear in the text; the found
  // name is optional because the empty name is a key like any other.
  std::vector<std::unordered_set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  const auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !duplicate) {
          auto& name = parsed.get_ref<const std::string&>();
          if (!open_objects.back().insert(name).second) duplicate = name;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, callback);
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return value;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace ambertide::util
