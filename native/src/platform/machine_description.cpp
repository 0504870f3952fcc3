/*
 * Parses a JSON text describing a machine into a MachineDescription of five lists, and reads that
 * text from a file. Each top-level list is read by read_list, which wraps every item in a Fields
 * reader. The per-kind readers pull members through Fields, which records only the first missing,
 * wrong-typed or out-of-range member while handing back a neutral value, and finish turns that
 * recorded error into the item's result. A nested object gets its own Fields, whose error the
 * parent must adopt. The first failing item stops the whole parse, and its error names the path to
 * the member, as in "machine description: display_paths[0].source_mode.width: out of range".
 */
#include "platform/machine_description.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "util/json.h"

namespace ambertide::platform {
namespace {

using util::Json;
using util::Result;

// Every parse error starts with "machine description: " followed by the place, such as
// "nodes[2].instance_id", and then the problem.
std::unexpected<std::string> description_error(std::string_view where, std::string_view what) {
  return util::fail("machine description: " + std::string(where) + ": " + std::string(what));
}

// Reads the members of one JSON object. A member of the wrong type reads as
// absent and keeps the first such error, naming where it is.
class Fields {
 public:
  // Keeps only a reference to the JSON object, so the object must outlive the reader; `where_` is
  // the path put in front of each member name in an error.
  Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // Absent and null both read as none.
  const Json* find(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::optional<std::string> text(std::string_view key) {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    // note returns nullopt, so a member of the wrong type reads as absent as well as recording the
    // error.
    if (!value->is_string()) return note(key, "expected a text");
    return value->get<std::string>();
  }

  std::string required_text(std::string_view key) {
    // A missing member records "missing" and reads as empty text; a present member of the wrong
    // type is reported by text instead, so only one error is recorded.
    if (!find(key)) note(key, "missing");
    return text(key).value_or("");
  }

  template <typename Int>
  Int integer(std::string_view key) {
    const Json* value = find(key);
    // An absent member reads as 0 with no error; readers that need the member must check find
    // first.
    if (!value) return 0;
    if (!value->is_number_integer()) {
      note(key, "expected a whole number");
      return 0;
    }
    // The range check follows the value's own signedness: -1 for a std::uint32_t, or 5000000000
    // for a std::int32_t, records "out of range" and reads as 0.
    const bool fits = value->is_number_unsigned() ? std::in_range<Int>(value->get<std::uint64_t>())
                                                  : std::in_range<Int>(value->get<std::int64_t>());
    if (!fits) {
      note(key, "out of range");
      return 0;
    }
    return value->is_number_unsigned() ? static_cast<Int>(value->get<std::uint64_t>())
                                       : static_cast<Int>(value->get<std::int64_t>());
  }

  bool boolean(std::string_view key) {
    const Json* value = find(key);
    // An absent member reads as false with no error.
    if (!value) return false;
    if (!value->is_boolean()) {
      note(key, "expected true or false");
      return false;
    }
    return value->get<bool>();
  }

  std::vector<std::string> texts(std::string_view key) {
    std::vector<std::string> out;
    const Json* value = find(key);
    if (!value) return out;
    // An empty array passes and gives an empty list; a single item that is not text rejects the
    // whole list.
    const bool all_texts =
        value->is_array() && std::all_of(value->begin(), value->end(),
                                         [](const Json& item) { return item.is_string(); });
    if (!all_texts) {
      note(key, "expected a list of texts");
      return out;
    }
    for (const auto& item : *value) out.push_back(item.get<std::string>());
    return out;
  }

  // Pairs of hexadecimal digits; white space between them is allowed.
  std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view key) {
    const auto value = text(key);
    if (!value) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pending pair, or -1 between pairs.
    int high = -1;
    for (const char c : *value) {
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return note(key, "expected hexadecimal bytes");
      if (high < 0) {
        high = digit;
      } else {
        // For example, "1f" gives 1*16+15 = 31; "1 f" gives 31 too, because white space is skipped
        // even inside a pair.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
        high = -1;
      }
    }
    // A dangling digit, as in "abc", rejects the whole text.
    if (high >= 0) return note(key, "an odd number of hexadecimal digits");
    return bytes;
  }

  // A nested object, read with its own where-path.
  std::optional<Fields> object(std::string_view key) {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_object()) return note(key, "expected an object");
    // The nested reader starts with no error of its own; the caller must adopt it to carry its
    // first error up.
    return Fields(*value, where_ + "." + std::string(key));
  }

  // Keeps the first error of a nested object.
  void adopt(const Fields& nested) {
    // An error the parent recorded earlier wins over the nested one.
    if (!error_ && nested.error_) error_ = nested.error_;
  }

  std::nullopt_t note(std::string_view key, std::string_view what) {
    // Only the first error is kept; later members are still read, but their problems go
    // unreported.
    if (!error_) error_ = description_error(where_ + "." + std::string(key), what).error();
    return std::nullopt;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  const Json& object_;
  std::string where_;
  std::optional<std::string> error_;
};

template <typename T>
Result<T> finish(const Fields& f, T value) {
  // Any recorded error discards the whole value, however many members read well.
  if (f.error()) return util::fail(*f.error());
  return value;
}

Result<MachineNode> read_node(Fields f, bool monitor) {
  MachineNode node;
  node.instance_id = f.required_text("instance_id");
  node.class_name = f.text("class");
  // A monitor entry without a class reads as class "Monitor"; an explicit class is kept as given.
  if (monitor && !node.class_name) node.class_name = "Monitor";
  node.bus_reported_desc = f.text("bus_reported_description");
  node.friendly_name = f.text("friendly_name");
  node.device_desc = f.text("device_description");
  node.hardware_ids = f.texts("hardware_ids");
  node.problem_code = f.integer<std::uint32_t>("problem_code");
  node.edid = f.hex_bytes("edid");
  // The block stays on the node, but the recorded error makes finish fail the item.
  if (!monitor && node.edid) f.note("edid", "only monitors have an EDID block");
  return finish(f, std::move(node));
}

Result<MachineDisplayPath> read_display_path(Fields f) {
  MachineDisplayPath path;
  path.monitor_device_path = f.required_text("monitor_device_path");
  // An absent friendly name reads as empty text, and absent counts read as 0.
  path.monitor_friendly_name = f.text("monitor_friendly_name").value_or("");
  path.output_technology = f.integer<std::uint32_t>("output_technology");
  // An absent source_mode leaves the path without a mode; a present object with missing members
  // gives zeros for those members.
  if (auto mode = f.object("source_mode")) {
    path.source_mode = MachineSourceMode{
        mode->integer<std::uint32_t>("width"), mode->integer<std::uint32_t>("height"),
        mode->integer<std::int32_t>("x"), mode->integer<std::int32_t>("y")};
    // Adopting after the nested reads lets an error the path recorded earlier still come first.
    f.adopt(*mode);
  }
  if (auto refresh = f.object("refresh")) {
    path.refresh_numerator = refresh->integer<std::uint32_t>("numerator");
    path.refresh_denominator = refresh->integer<std::uint32_t>("denominator");
    f.adopt(*refresh);
  }
  return finish(f, std::move(path));
}

Result<MachineNetworkAdapter> read_network_adapter(Fields f) {
  MachineNetworkAdapter adapter;
  adapter.luid = f.integer<std::uint64_t>("luid");
  adapter.up = f.boolean("up");
  adapter.type = f.required_text("type");
  // An empty type has already been recorded as missing, so only an unknown non-empty type is
  // reported here.
  if (!adapter.type.empty() && adapter.type != "ethernet" && adapter.type != "wifi") {
    f.note("type", "expected \"ethernet\" or \"wifi\"");
  }
  adapter.name = f.text("name").value_or("");
  return finish(f, std::move(adapter));
}

Result<SystemEventRecord> read_system_event(Fields f) {
  // integer reads an absent member as 0 silently, so presence is checked first to make both
  // members required.
  if (!f.find("event_id")) f.note("event_id", "missing");
  if (!f.find("time_ms")) f.note("time_ms", "missing");
  const SystemEventRecord record{f.integer<std::uint32_t>("event_id"),
                                 f.integer<std::int64_t>("time_ms")};
  return finish(f, record);
}

template <typename T, typename Read>
Result<std::vector<T>> read_list(const Json& root, std::string_view key, Read read) {
  std::vector<T> items;
  const auto it = root.find(key);
  // An absent or null list is an empty list, not an error.
  if (it == root.end() || it->is_null()) return items;
  if (!it->is_array()) return description_error(key, "expected a list");
  for (std::size_t i = 0; i < it->size(); ++i) {
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    // Each item must be an object before a Fields reader is built over it, since Fields looks
    // members up by key.
    if (!(*it)[i].is_object()) return description_error(where, "expected an object");
    auto item = read(Fields((*it)[i], where));
    // The first failing item ends the list with its error, and the items read before it are
    // dropped.
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

Result<MachineDescription> parse_machine_description(std::string_view json_text) {
  auto root = util::parse_json_unique_keys(json_text);
  // A text that is not valid JSON fails with the parser's error behind the same prefix.
  if (!root) return util::fail_with("machine description: ", root.error());
  if (!root->is_object()) return util::fail("machine description: expected an object");
  // The lists are read in a fixed order and the first failing one decides the error; "nodes"
  // entries are read as non-monitors and "monitors" entries as monitors.
  auto nodes = read_list<MachineNode>(*root, "nodes",
                                      [](Fields f) { return read_node(std::move(f), false); });
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  auto monitors = read_list<MachineNode>(*root, "monitors",
                                         [](Fields f) { return read_node(std::move(f), true); });
  if (!monitors) return std::unexpected(std::move(monitors.error()));
  auto paths = read_list<MachineDisplayPath>(*root, "display_paths", read_display_path);
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto adapters = read_list<MachineNetworkAdapter>(*root, "network_adapters", read_network_adapter);
  if (!adapters) return std::unexpected(std::move(adapters.error()));
  auto events = read_list<SystemEventRecord>(*root, "system_events", read_system_event);
  if (!events) return std::unexpected(std::move(events.error()));
  return MachineDescription{std::move(*nodes), std::move(*monitors), std::move(*paths),
                            std::move(*adapters), std::move(*events)};
}

Result<std::string> read_machine_description_text(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as they are on disk.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // A file that cannot be opened, or a stream left bad after reading, fails with a message that
  // names the path.
  if (!in || in.bad()) return util::fail("could not read the machine description " + path.string());
  return std::move(text).str();
}

Result<MachineDescription> load_machine_description_file(const std::filesystem::path& path) {
  auto text = read_machine_description_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // Read errors arrive without the "machine description: " prefix, while parse errors carry it.
  return parse_machine_description(*text);
}

}  // namespace ambertide::platform
